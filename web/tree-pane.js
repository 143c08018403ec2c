// The expression tree of the latest query or SHOW of an expression: each operator and operand
// with the row count of its value. A click on a node shows that value in the table.

import {$, make, makeButton, rowCount} from './dom.js';
import {showTable, tableInView} from './table-pane.js';

// tree: {label, text, rows, children} from the engine, or null for none (the caption again).
export function showTree(line, tree) {
  const box = $('tree');
  box.textContent = '';
  if (!tree) {
    $('tree-caption').hidden = false;
    return;
  }
  $('tree-caption').hidden = true;
  const root = make('ul', 'tree');
  root.setAttribute('aria-label', 'Expression tree of ' + line);
  root.appendChild(treeNode(tree));
  box.append(make('p', 'tree-line', line), root);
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
