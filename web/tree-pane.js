// The expression tree of the latest query or SHOW of an expression: each operator and operand
// with the row count of its value. A click on a node shows that value in the table.

import {$, make, makeButton, rowCount} from './dom.js';
import {request} from './session.js';
import {showTable, tableInView} from './table-pane.js';

// tree: {label, text, rows, children} from the engine, or null for none (the caption again);
// sql: {dialect, text}, the line's SQL, shown beside it in the dialect chosen (a fresh worker,
// after a stop, starts with the first one again).
export function showTree(line, tree, sql) {
  const box = $('tree');
  box.textContent = '';
  $('sql-view').hidden = !tree;
  if (!tree) {
    $('tree-caption').hidden = false;
    return;
  }
  const chosen = Number($('sql-dialect').value);
  if (sql && sql.dialect === chosen) {
    showSql(sql.text);
  } else {
    showSql('');
    request('sql', {dialect: chosen}).then(showSql);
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
