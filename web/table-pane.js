// The table: the rows of a relation or of an expression's value, a page of kPageRows at a
// time, fetched from the engine as the pager turns, and the CSV of what it shows.
//
// What is shown is a source: {index} of a relation at a catalogue position or {text} of an
// expression, with the title it is shown under and the fileName its CSV downloads as.

import {$, make, makeButton, offerDownload, rowCount} from './dom.js';
import {log} from './console-pane.js';
import {request, session} from './session.js';

export const kPageRows = 100;

const table = {source: null, offset: 0, total: 0};

export function columnText(column) {
  const type = column.type === 'VARCHAR' ? 'VARCHAR(' + column.length + ')' : column.type;
  return column.name + ' ' + type + (column.key ? ' (key)' : '');
}

function hideRows(caption) {
  $('table-csv').hidden = true;
  $('table').hidden = true;
  $('pager').hidden = true;
  $('table-caption').textContent = caption;
}

export function clearTable() {
  table.source = null;
  hideRows('Choose a relation or a node of a tree to see its rows.');
}

function fetchPage(source, offset) {
  if (source.index !== undefined) {
    return request('rows', {index: source.index, offset, count: kPageRows});
  }
  return request('expressionRows', {text: source.text, offset, count: kPageRows});
}

// A table asked for by a click is brought into view when the page has put it below the fold.
export function tableInView() {
  $('table-pane').scrollIntoView({block: 'nearest'});
}

export async function showTable(source, offset = 0) {
  table.source = source;
  let page;
  try {
    page = await fetchPage(source, offset);
  } catch (error) {
    return;
  }
  if (table.source !== source) return;
  if (page === null) {
    hideRows(source.title + ': no value (evaluating it would end the session).');
    return;
  }
  table.offset = page.offset;
  table.total = page.total;
  drawTable(source.title, page);
}

// The relations have changed: a relation on show is shown afresh; one that is gone (or moved)
// leaves the table.
export function relationsChanged(relations) {
  const source = table.source;
  if (source && source.index !== undefined) {
    const relation = relations[source.index];
    if (relation && source.title.split(' ')[0] === relation.name) showTable(source, table.offset);
    else clearTable();
  }
}

function drawTable(title, page) {
  const element = $('table');
  element.textContent = '';
  element.appendChild(make('caption', '', title));
  const head = element.createTHead().insertRow();
  const numeric = page.columns.map((c) => c.type === 'INTEGER');
  const number = make('th', 'row-number', '#');
  number.scope = 'col';
  head.appendChild(number);
  for (const column of page.columns) {
    const cell = make('th', '', column.name);
    cell.scope = 'col';
    cell.title = columnText(column);
    head.appendChild(cell);
  }
  const body = element.createTBody();
  page.rows.forEach((row, r) => {
    const tr = body.insertRow();
    const th = make('th', 'row-number', page.offset + r + 1);
    th.scope = 'row';
    tr.appendChild(th);
    row.forEach((value, c) => {
      const td = tr.insertCell();
      td.textContent = value;
      if (numeric[c]) td.className = 'number';
    });
  });
  element.hidden = false;
  $('table-csv').hidden = page.columns.length === 0;
  const last = page.offset + page.rows.length;
  const columns = page.columns.length;
  $('table-caption').textContent = title + ': ' + columns + (columns === 1 ? ' column, ' : ' columns, ') +
      rowCount(page.total) + '.';
  $('page-state').textContent = page.total === 0
      ? 'No rows'
      : 'Rows ' + (page.offset + 1) + '–' + last + ' of ' + page.total;
  $('pager').hidden = page.total <= kPageRows;
  $('first-page').disabled = $('previous-page').disabled = page.offset === 0;
  $('next-page').disabled = $('last-page').disabled = last >= page.total;
}

// where: 'first', 'previous', 'next' or 'last'.
export function turnPage(where) {
  if (!table.source) return;
  const lastOffset = Math.max(0, Math.floor((table.total - 1) / kPageRows) * kPageRows);
  const offsets = {
    first: 0,
    previous: Math.max(0, table.offset - kPageRows),
    next: Math.min(lastOffset, table.offset + kPageRows),
    last: lastOffset,
  };
  showTable(table.source, offsets[where]);
}

// The CSV of a source as a download: the bytes \export writes, from the engine's own writer.
export async function downloadCsv(source) {
  await session.ready;
  const fields = source.index !== undefined ? {index: source.index} : {text: source.text};
  let bytes;
  try {
    bytes = await request('csv', fields);
  } catch (error) {
    return;  // the session was stopped or ended meanwhile
  }
  if (bytes === null) {
    log.note('No CSV of ' + source.title + ': it has no columns, or no value.');
    return;
  }
  offerDownload(source.fileName, bytes, 'text/csv');
}

// The table's own CSV button: what it shows.
export function downloadShown() {
  if (table.source) downloadCsv(table.source);
}

export function csvButton(label, source) {
  const button = makeButton('csv', 'CSV', () => downloadCsv(source));
  button.setAttribute('aria-label', label);
  return button;
}
