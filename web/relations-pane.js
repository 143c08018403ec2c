// The relations: every stored relation with its row count and columns, in catalogue order. A
// click shows its rows in the table; its CSV button downloads what \export writes for it.

import {$, make, makeButton, rowCount} from './dom.js';
import {columnText, csvButton, relationsChanged, showTable, tableInView} from './table-pane.js';

function ordinal(n) {
  const tail = n % 100 >= 11 && n % 100 <= 13 ? 'th' : ({1: 'st', 2: 'nd', 3: 'rd'}[n % 10] || 'th');
  return n + tail;
}

// relations: [{name, columns, rows}], as the engine lists them; nothing changes without them.
export function showRelations(relations) {
  if (!relations) return;
  const list = $('relations');
  list.textContent = '';
  const seen = new Map();
  relations.forEach((relation, index) => {
    const count = (seen.get(relation.name) || 0) + 1;
    seen.set(relation.name, count);
    const item = document.createElement('li');
    const button = makeButton('relation',
        relation.name + (count > 1 ? ' (' + ordinal(count) + ' of that name)' : ''));
    button.dataset.index = index;
    const rows = make('span', 'rows', rowCount(relation.rows));
    const columns = make('span', 'columns', relation.columns.map(columnText).join(', '));
    rows.id = 'relation-rows-' + index;
    columns.id = 'relation-columns-' + index;
    button.setAttribute('aria-describedby', rows.id + ' ' + columns.id);
    const source = {index, title: button.textContent, fileName: relation.name + '.csv'};
    button.addEventListener('click', () => showTable(source).then(tableInView));
    item.append(button, ' ', rows);
    if (relation.columns.length > 0) {
      item.append(' ', csvButton('Download ' + button.textContent + ' as CSV', source));
    }
    item.append(columns);
    list.appendChild(item);
  });
  $('no-relations').hidden = relations.length > 0;
  relationsChanged(relations);
}
