// The expression tree of the latest query or SHOW of an expression: each operator and operand
// with the row count of its value. A click on a node shows that value in the table. Of lines
// run together (a paste, several lines at once) the last one's tree is drawn, and a list
// chooses any other's.

import {$, make, makeButton, rowCount} from './dom.js';
import {showTable, tableInView} from './table-pane.js';

// The trees of the lines run together with the latest one: {batch, trees: [{line, tree}]}.
const drawn = {batch: null, trees: []};

// tree: {label, text, rows, children} from the engine, or null for none (the caption again).
// batch: the same object for lines run together, whose trees can then each be chosen.
export function showTree(line, tree, batch = null) {
  if (!tree) {
    drawn.batch = null;
    drawn.trees = [];
    $('tree').textContent = '';
    $('tree-caption').hidden = false;
    return;
  }
  if (batch === null || batch !== drawn.batch) drawn.trees = [];
  drawn.batch = batch;
  drawn.trees.push({line, tree});
  drawTree(drawn.trees.length - 1);
}

function drawTree(index) {
  const {line, tree} = drawn.trees[index];
  const box = $('tree');
  box.textContent = '';
  $('tree-caption').hidden = true;
  if (drawn.trees.length > 1) box.appendChild(chooser(index));
  const root = make('ul', 'tree');
  root.setAttribute('aria-label', 'Expression tree of ' + line);
  root.appendChild(treeNode(tree));
  box.append(make('p', 'tree-line', line), root);
}

// "Tree of [line]": the lines run together that have a tree, the drawn one chosen.
function chooser(index) {
  const label = make('label', 'tree-choice', 'Tree of ');
  const select = document.createElement('select');
  select.id = 'tree-choice';
  drawn.trees.forEach(({line}, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = (i + 1) + ': ' + line;
    select.appendChild(option);
  });
  select.value = String(index);
  select.addEventListener('change', () => {
    drawTree(Number(select.value));
    $('tree-choice').focus();
  });
  label.appendChild(select);
  return label;
}

// A part is shown as node.shown (its own parentheses only) and evaluated as node.text; a name
// that no relation has is drawn as missing, with the engine's message, and nothing to show.
function treeNode(node) {
  const item = document.createElement('li');
  if (node.missing) {
    const missing = make('span', 'node missing');
    missing.append(make('span', 'label', node.label), ' ', make('span', 'rows', 'missing: ' + node.missing));
    item.appendChild(missing);
  } else {
    // A bare relation name downloads as that name; any other part as result.csv.
    const fileName = (node.children.length === 0 ? node.label : 'result') + '.csv';
    const button = makeButton('node', undefined,
        () => showTable({text: node.text, title: node.shown, fileName}).then(tableInView));
    const rows = make('span', 'rows', node.rows < 0 ? 'no value' : rowCount(node.rows));
    button.append(make('span', 'label', node.label), ' ', rows);
    button.title = node.shown;
    item.appendChild(button);
  }
  if (node.children.length > 0) {
    const list = document.createElement('ul');
    for (const child of node.children) list.appendChild(treeNode(child));
    item.appendChild(list);
  }
  return item;
}
