// Links that share a script: the editor's text and the scripts it opens, as JSON compressed
// with deflate-raw and written in base64url after "#script=" in the page's address. Reading a
// link never throws: whatever is wrong with it comes back as a ShareError with a message fit
// to show.

export const kPrefix = '#script=';
export const kMaxLink = 100000;            // characters of the fragment; longer ones are refused
export const kMaxText = 1024 * 1024;       // bytes of the JSON once inflated

export class ShareError extends Error {}

function toBase64Url(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new ShareError('it holds characters a link of the page never has');
  let raw;
  try {
    raw = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  } catch (error) {
    throw new ShareError('it is cut short');
  }
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

async function deflated(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The inflated bytes, at most limit of them.
async function inflated(bytes, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'))
      .getReader();
  const chunks = [];
  let size = 0;
  try {
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      size += value.length;
      if (size > limit) {
        reader.cancel().catch(() => {});
        throw new ShareError('what it holds is larger than ' + limit + ' bytes');
      }
      chunks.push(value);
    }
  } catch (error) {
    if (error instanceof ShareError) throw error;
    throw new ShareError('it is cut short or damaged');
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.length;
  }
  return all;
}

// The fragment ("#script=...") for a script and its files (name -> text).
export async function encode(script, files) {
  const json = JSON.stringify({script, files});
  return kPrefix + toBase64Url(await deflated(new TextEncoder().encode(json)));
}

// True when a fragment is meant as a shared script.
export function isShared(fragment) {
  return fragment.startsWith(kPrefix);
}

// {script, files} from a fragment made by encode; throws ShareError.
export async function decode(fragment) {
  if (fragment.length > kMaxLink) {
    throw new ShareError('it is longer than ' + kMaxLink + ' characters');
  }
  const bytes = await inflated(fromBase64Url(fragment.slice(kPrefix.length)), kMaxText);
  let value;
  try {
    value = JSON.parse(new TextDecoder('utf-8', {fatal: true}).decode(bytes));
  } catch (error) {
    throw new ShareError('it holds no script');
  }
  const files = value && typeof value.files === 'object' && value.files !== null ? value.files : {};
  if (!value || typeof value.script !== 'string' ||
      !Object.values(files).every((text) => typeof text === 'string')) {
    throw new ShareError('it holds no script');
  }
  for (const name of Object.keys(files)) {
    if (!name.split('/').every((part) => part !== '' && part !== '.' && part !== '..')) {
      throw new ShareError('it names a file outside the page\'s folder');
    }
  }
  return {script: value.script, files};
}

// The names of the script files the OPEN lines of a text name: "OPEN name ;" opens name.txt.
export function openedNames(text) {
  const names = [];
  for (const line of text.split('\n')) {
    const words = line.split(/[ \t\r\v\f]+/).filter((w) => w !== '');
    if (words[0] === 'OPEN' && words.length >= 2 && words[1] !== ';') names.push(words[1] + '.txt');
  }
  return names;
}

// Other links of the page packed as a shared script is: a value as JSON, compressed with
// deflate-raw, in base64url after prefix.
export async function pack(prefix, value) {
  return prefix + toBase64Url(await deflated(new TextEncoder().encode(JSON.stringify(value))));
}

// The value of a link made by pack, read within the limits of a shared script's; throws
// ShareError.
export async function unpack(prefix, fragment) {
  if (fragment.length > kMaxLink) {
    throw new ShareError('it is longer than ' + kMaxLink + ' characters');
  }
  const bytes = await inflated(fromBase64Url(fragment.slice(prefix.length)), kMaxText);
  try {
    return JSON.parse(new TextDecoder('utf-8', {fatal: true}).decode(bytes));
  } catch (error) {
    throw new ShareError('it holds no JSON');
  }
}
