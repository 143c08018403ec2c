// The expression tree of the latest query or SHOW of an expression: each operator and operand
// with the row count of its value. A click on a node shows that value in the table. Of lines
// run together (a paste, several lines at once) the last one's tree is drawn, and a list
// chooses any other's.

import {$, make, makeButton, rowCount} from './dom.js';
import {request} from './session.js';
import {showTable, tableInView} from './table-pane.js';

// The trees of the lines run together with the latest one: {batch, trees: [{line, tree, sql}]}.
const drawn = {batch: null, trees: []};

// tree: {label, text, rows, children} from the engine, or null for none (the caption again);
// sql: {dialect, text}, the line's SQL, shown beside it in the dialect chosen (a fresh worker,
// after a stop, starts with the first one again); batch: the same object for lines run
// together, whose trees can then each be chosen.
export function showTree(line, tree, sql = null, batch = null) {
  $('sql-view').hidden = !tree;
  if (!tree) {
    drawn.batch = null;
    drawn.trees = [];
    $('tree').textContent = '';
    $('tree-caption').hidden = false;
    return;
  }
  if (batch === null || batch !== drawn.batch) drawn.trees = [];
  drawn.batch = batch;
  drawn.trees.push({line, tree, sql});
  drawTree(drawn.trees.length - 1);
}

function drawTree(index) {
  const {line, tree, sql} = drawn.trees[index];
  const box = $('tree');
  box.textContent = '';
  $('tree-caption').hidden = true;
  // The worker answers for its latest line: an earlier line's SQL is the one it sent then.
  const chosen = Number($('sql-dialect').value);
  const latest = index === drawn.trees.length - 1;
  if (sql && sql.dialect === chosen) {
    showSql(sql.text);
  } else if (latest) {
    showSql('');
    request('sql', {dialect: chosen}).then(showSql);
  } else {
    showSql(sql ? sql.text : '');
  }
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

// The SQL of the line the tree is of, in the dialect chosen (kept by the worker for the lines
// after it); Copy puts it on the clipboard.
function showSql(text) {
  $('sql').textContent = text;
  $('sql-note').textContent = '';
}

$('sql-dialect').addEventListener('change', async () => {
  showSql(await request('sql', {dialect: Number($('sql-dialect').value)}));
});

$('sql-copy').addEventListener('click', async () => {
  try {
    await navigator.clipboard.writeText($('sql').textContent);
    $('sql-note').textContent = 'Copied.';
  } catch {
    $('sql-note').textContent = 'The browser did not let the page copy it; select it instead.';
  }
});
