// What every pane builds its part of the page with: elements looked up and made, buttons, row
// counts in words, and bytes handed to the browser as downloads.

export const $ = (id) => document.getElementById(id);

// A new element; className and text are left unset when not given.
export function make(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

// A button that does not submit the form it stands in.
export function makeButton(className, text, onClick) {
  const button = make('button', className, text);
  button.type = 'button';
  if (onClick) button.addEventListener('click', onClick);
  return button;
}

export function rowCount(rows) {
  return rows + (rows === 1 ? ' row' : ' rows');
}

// Hands bytes to the browser as a download named name, as a click on a link would.
export function offerDownload(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], {type}));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// A link that downloads bytes under the last part of name (a name may hold folders).
export function downloadLink(name, bytes) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type: 'text/plain'}));
  link.download = name.slice(name.lastIndexOf('/') + 1);
  link.textContent = 'Download ' + name;
  return link;
}
