// The script editor's view, bundled with the editor packages into the page's editor.js: a
// text of statement lines with the language highlighted, completion and diagnostics asked of
// the engine through the functions given, and the keys that run lines. It knows nothing of the
// session; editor-pane.js wires it to the page.
//
//   createEditor(parent, options) -> editor
//     options.doc            the text to start with
//     options.label          the accessible name of the text
//     options.describedBy    the id of the element that describes the keys
//     options.onChange(text) after every change of the text
//     options.complete(line, start, end)  Promise of [{text, wordEnds}] for the word at UTF-16
//                            positions [start, end) of the line (the console's completion)
//     options.check(text)    Promise of [{line, column, length, severity, message, help, fix}],
//                            line and column from 1, column and length in UTF-8 bytes
//     options.runLine(), options.runSelection(), options.runAll()  what the keys do
//   editor.text(), editor.setText(text), editor.focus()
//   editor.currentLine() -> {number, text}; editor.nextLine() moves the cursor to the start of
//     the next line, adding one at the end of the text
//   editor.selection() -> {text, fromLine} of the selected text, or null when nothing is selected
//   editor.lineText(number), editor.recheck() asks for the diagnostics again now
//   editor.setWords({statements, following, prefix, operators}) the language's words, from the
//     engine's tables; until they are given only punctuation, literals, types and names are
//     told apart

import {Compartment, EditorState, Prec, StateEffect, StateField} from '@codemirror/state';
import {Decoration, EditorView, WidgetType, drawSelection, highlightActiveLine, keymap,
        lineNumbers} from '@codemirror/view';
import {HighlightStyle, StreamLanguage, syntaxHighlighting} from '@codemirror/language';
import {defaultKeymap, history, historyKeymap} from '@codemirror/commands';
import {autocompletion, completionKeymap} from '@codemirror/autocomplete';
import {forEachDiagnostic, forceLinting, lintGutter, lintKeymap, linter} from '@codemirror/lint';
import {tags} from '@lezer/highlight';

// ------------------------------------------------------------------------------------------
// The language: words split at whitespace and nothing else, as the engine splits a line.

const kPunctuation = new Set(['(', ')', ',', ';']);

// The highlighting classes of the language's words (see editor.setWords).
function wordClasses(words) {
  return {
    keywords: new Set([...(words.statements || []), ...(words.following || [])]),
    operatorKeywords: new Set(words.prefix || []),
    operators: new Set(words.operators || []),
  };
}

// The highlighting class of one whole word, with the language's words in classes.
export function wordKind(word, classes) {
  if (classes.keywords.has(word)) return 'keyword';
  if (classes.operatorKeywords.has(word)) return 'operatorKeyword';
  if (classes.operators.has(word)) return 'operator';
  if (kPunctuation.has(word)) return 'punctuation';
  if (word.startsWith('"')) return 'string';
  if (/^-?[0-9]+$/.test(word)) return 'number';
  if (word === 'INTEGER' || /^VARCHAR(\([0-9]*\))?$/.test(word)) return 'typeName';
  return 'variableName';
}

// The language highlighted with these words; a new one is read over the whole text again.
const language = (classes) => StreamLanguage.define({
  name: 'dbms',
  token(stream) {
    if (stream.eatSpace()) return null;
    stream.match(/^\S+/);
    return wordKind(stream.current(), classes);
  },
  tokenTable: {
    keyword: tags.keyword,
    operatorKeyword: tags.operatorKeyword,
    operator: tags.operator,
    punctuation: tags.punctuation,
    string: tags.string,
    number: tags.number,
    typeName: tags.typeName,
    variableName: tags.variableName,
  },
});

// Colours above 4.5:1 on white.
const highlighting = HighlightStyle.define([
  {tag: tags.keyword, color: '#1f4fa0', fontWeight: '700'},
  {tag: tags.operatorKeyword, color: '#7a2a9c', fontWeight: '700'},
  {tag: tags.operator, color: '#9c3d00', fontWeight: '700'},
  {tag: tags.punctuation, color: '#4b5563'},
  {tag: tags.string, color: '#21652b'},
  {tag: tags.number, color: '#005f73'},
  {tag: tags.typeName, color: '#7a4f00'},
  {tag: tags.variableName, color: '#1d2430'},
]);

// ------------------------------------------------------------------------------------------
// Diagnostics: underlined, in the gutter, and written out under their line.

// The UTF-16 offset in text of a UTF-8 byte offset.
function charOffset(text, bytes) {
  let count = 0;
  let offset = 0;
  for (const character of text) {
    if (count >= bytes) break;
    const code = character.codePointAt(0);
    count += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    offset += character.length;
  }
  return offset;
}

// The engine's diagnostics of a text as the editor's, dropping those of lines gone since.
function placed(doc, found) {
  const diagnostics = [];
  for (const d of found) {
    if (d.line < 1 || d.line > doc.lines) continue;
    const line = doc.line(d.line);
    const from = line.from + charOffset(line.text, d.column - 1);
    const to = line.from + charOffset(line.text, d.column - 1 + d.length);
    const diagnostic = {
      from, to,
      severity: d.severity === 'error' ? 'error' : 'warning',
      message: d.message + (d.help ? '\nhelp: ' + d.help : '') + (d.fix ? '\nfix: ' + d.fix : ''),
    };
    if (d.fix) {
      diagnostic.actions = [{
        name: 'Fix',
        apply(view) {
          const now = view.state.doc.line(Math.min(d.line, view.state.doc.lines));
          view.dispatch({changes: {from: now.from, to: now.to, insert: d.fix}});
        },
      }];
    }
    diagnostics.push(diagnostic);
  }
  return diagnostics;
}

class NotesWidget extends WidgetType {
  constructor(notes) {
    super();
    this.notes = notes;
  }

  eq(other) {
    return other.notes.length === this.notes.length &&
        other.notes.every((n, i) => n.text === this.notes[i].text && n.severity === this.notes[i].severity);
  }

  toDOM() {
    const box = document.createElement('div');
    box.className = 'cm-notes';
    for (const note of this.notes) {
      const line = document.createElement('div');
      line.className = 'cm-note cm-note-' + note.severity;
      line.textContent = note.text;
      box.appendChild(line);
    }
    return box;
  }
}

// Each line's diagnostics written out in a block under it, so that they are read without a
// pointer; rebuilt whenever the diagnostics or the text change.
const notes = StateField.define({
  create: () => Decoration.none,
  update(value, tr) {
    if (!tr.docChanged && tr.effects.length === 0) return value;
    const byLine = new Map();
    forEachDiagnostic(tr.state, (d, from) => {
      const line = tr.state.doc.lineAt(from);
      if (!byLine.has(line.number)) byLine.set(line.number, {to: line.to, notes: []});
      const column = from - line.from + 1;  // in characters, as the editor shows the line
      byLine.get(line.number).notes.push({
        severity: d.severity,
        text: line.number + ':' + column + ': ' + d.severity + ': ' + d.message.replace(/\n/g, '\n  '),
      });
    });
    const ranges = [...byLine.keys()].sort((a, b) => a - b).map((number) => {
      const {to, notes: list} = byLine.get(number);
      return Decoration.widget({widget: new NotesWidget(list), block: true, side: 1}).range(to);
    });
    return Decoration.set(ranges);
  },
  provide: (field) => EditorView.decorations.from(field),
});

// Asks the linter for the diagnostics again though the text has not changed: the catalogue the
// text is checked against has.
const recheckEffect = StateEffect.define();
const asksRecheck = (update) =>
  update.transactions.some((tr) => tr.effects.some((effect) => effect.is(recheckEffect)));

// ------------------------------------------------------------------------------------------

export function createEditor(parent, options) {
  const completionSource = async (context) => {
    const line = context.state.doc.lineAt(context.pos);
    const cursor = context.pos - line.from;
    let start = cursor;
    while (start > 0 && !/[ \t]/.test(line.text[start - 1])) --start;
    if (start === cursor && !context.explicit) return null;
    const found = await options.complete(line.text, start, cursor);
    if (!found || found.length === 0) return null;
    return {
      from: line.from + start,
      filter: false,
      options: found.map((c) => ({label: c.text, apply: c.text + (c.wordEnds ? ' ' : '')})),
    };
  };

  const lintSource = async (view) => {
    const doc = view.state.doc;
    const found = await options.check(doc.toString());
    return placed(doc, found || []);
  };

  const run = (action) => () => {
    action();
    return true;
  };

  const languageSlot = new Compartment();
  const state = EditorState.create({
    doc: options.doc || '',
    extensions: [
      lineNumbers(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      languageSlot.of(language(wordClasses({}))),
      syntaxHighlighting(highlighting),
      autocompletion({override: [completionSource], icons: false}),
      linter(lintSource, {delay: 400, needsRefresh: asksRecheck}),
      lintGutter(),
      notes,
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({
        'aria-label': options.label || 'Script',
        ...(options.describedBy ? {'aria-describedby': options.describedBy} : {}),
        spellcheck: 'false',
        autocapitalize: 'off',
        autocorrect: 'off',
      }),
      Prec.highest(keymap.of([
        {key: 'Mod-Enter', run: run(options.runLine)},
        {key: 'Mod-Shift-Enter', run: run(options.runSelection)},
      ])),
      keymap.of([...completionKeymap, ...lintKeymap, ...historyKeymap, ...defaultKeymap]),
      EditorView.updateListener.of((update) => {
        if (update.docChanged && options.onChange) options.onChange(update.state.doc.toString());
      }),
    ],
  });
  const view = new EditorView({state, parent});

  return {
    view,
    text: () => view.state.doc.toString(),
    setText(text) {
      view.dispatch({changes: {from: 0, to: view.state.doc.length, insert: text},
                     selection: {anchor: 0}});
    },
    focus: () => view.focus(),
    currentLine() {
      const line = view.state.doc.lineAt(view.state.selection.main.head);
      return {number: line.number, text: line.text};
    },
    nextLine() {
      const doc = view.state.doc;
      const line = doc.lineAt(view.state.selection.main.head);
      if (line.number < doc.lines) {
        view.dispatch({selection: {anchor: doc.line(line.number + 1).from}, scrollIntoView: true});
      } else {
        view.dispatch({changes: {from: doc.length, insert: '\n'}, selection: {anchor: doc.length + 1},
                       scrollIntoView: true});
      }
    },
    selection() {
      const range = view.state.selection.main;
      if (range.empty) return null;
      return {text: view.state.sliceDoc(range.from, range.to),
              fromLine: view.state.doc.lineAt(range.from).number};
    },
    lineText(number) {
      const doc = view.state.doc;
      return number >= 1 && number <= doc.lines ? doc.line(number).text : null;
    },
    recheck() {
      view.dispatch({effects: recheckEffect.of(null)});
      forceLinting(view);  // now, not after the delay that typing waits for
    },
    setWords(words) {
      view.dispatch({effects: languageSlot.reconfigure(language(wordClasses(words)))});
    },
  };
}
