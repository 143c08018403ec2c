// Links that share a script: the editor's text and the scripts it opens, as JSON compressed
// with deflate-raw and written in base64url after "#script=" in the page's address. Reading a
// link never throws: whatever is wrong with it comes back as a ShareError with a message fit
// to show.

export const kPrefix = '#script=';
export const kMaxLink = 100000;            // characters of the fragment; longer ones are refused
export const kMaxText = 1024 * 1024;       // bytes of the JSON once inflated
export const kMaxNamePart = 255;           // bytes of a file name between slashes, as a folder has
export const kMaxName = 4095;              // bytes of a whole file name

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

// The inflated bytes, at most limit of them, of exactly one deflate stream: nothing may follow
// it (a second stream, stray bytes), which some browsers' inflaters pass over in silence.
async function inflated(bytes, limit) {
  const end = deflateEnd(bytes);
  if (end !== null && end < bytes.length) {
    throw new ShareError('it holds bytes after the end of what it compresses');
  }
  return inflatedPrefix(bytes, limit);
}

// Where the deflate stream at the start of bytes ends (the byte after its last bit), found by
// walking its blocks as an inflater does but keeping nothing; null when it is cut short or
// damaged, which the inflater then reports.
function deflateEnd(bytes) {
  let bit = 0;  // the next bit to read, counted from the start
  const need = (n) => {
    if (bit + n > bytes.length * 8) throw new RangeError('cut short');
    let value = 0;
    for (let i = 0; i < n; ++i, ++bit) value |= ((bytes[bit >> 3] >> (bit & 7)) & 1) << i;
    return value;
  };
  // A canonical Huffman code from code lengths: counts a length and symbols in code order.
  const code = (lengths) => {
    const count = new Array(16).fill(0);
    for (const length of lengths) count[length]++;
    const offsets = [0, 0];
    for (let length = 1; length < 15; ++length) offsets.push(offsets[length] + count[length]);
    const symbols = [];
    lengths.forEach((length, symbol) => { if (length > 0) symbols[offsets[length]++] = symbol; });
    count[0] = 0;
    return {count, symbols};
  };
  const decode = ({count, symbols}) => {
    let value = 0, first = 0, index = 0;
    for (let length = 1; length < 16; ++length) {
      value |= need(1);
      if (value - count[length] < first) return symbols[index + value - first];
      index += count[length];
      first = (first + count[length]) << 1;
      value <<= 1;
    }
    throw new RangeError('damaged');
  };
  const lengthBase = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59,
                      67, 83, 99, 115, 131, 163, 195, 227, 258];
  const lengthExtra = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
                       5, 5, 5, 5, 0];
  const distanceExtra = (d) => (d < 4 ? 0 : (d >> 1) - 1);
  const fixed = () => {
    const lengths = [];
    for (let s = 0; s < 288; ++s) lengths.push(s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
    return [code(lengths), code(new Array(30).fill(5))];
  };
  const dynamic = () => {
    const literals = need(5) + 257, distances = need(5) + 1, codes = need(4) + 4;
    const order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
    const codeLengths = new Array(19).fill(0);
    for (let i = 0; i < codes; ++i) codeLengths[order[i]] = need(3);
    const lengthCode = code(codeLengths);
    const lengths = [];
    while (lengths.length < literals + distances) {
      const symbol = decode(lengthCode);
      if (symbol < 16) {
        lengths.push(symbol);
      } else {
        if (symbol === 16 && lengths.length === 0) throw new RangeError('damaged');
        const repeated = symbol === 16 ? lengths[lengths.length - 1] : 0;
        const times = symbol === 16 ? 3 + need(2) : symbol === 17 ? 3 + need(3) : 11 + need(7);
        for (let i = 0; i < times; ++i) lengths.push(repeated);
      }
    }
    if (lengths.length > literals + distances) throw new RangeError('damaged');
    return [code(lengths.slice(0, literals)), code(lengths.slice(literals))];
  };
  try {
    let last = 0;
    while (!last) {
      last = need(1);
      const type = need(2);
      if (type === 0) {
        bit = (bit + 7) & ~7;
        const length = need(16);
        need(16);
        if (bit / 8 + length > bytes.length) return null;
        bit += length * 8;
      } else if (type === 1 || type === 2) {
        const [literal, distance] = type === 1 ? fixed() : dynamic();
        for (;;) {
          const symbol = decode(literal);
          if (symbol === 256) break;
          if (symbol > 285) throw new RangeError('damaged');
          if (symbol > 256) {
            need(lengthExtra[symbol - 257]);
            const d = decode(distance);
            if (d > 29) throw new RangeError('damaged');
            need(distanceExtra(d));
          }
        }
      } else {
        return null;
      }
    }
    return (bit + 7) >> 3;
  } catch (error) {
    if (error instanceof RangeError) return null;
    throw error;
  }
}

async function inflatedPrefix(bytes, limit) {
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
  // As encode writes it: an object with the script's text and, by name, the texts of files.
  if (!isPlainObject(value) || typeof value.script !== 'string') {
    throw new ShareError('it holds no script');
  }
  const files = 'files' in value ? value.files : {};
  if (!isPlainObject(files) || !Object.values(files).every((text) => typeof text === 'string')) {
    throw new ShareError('its files are not texts by name');
  }
  for (const name of Object.keys(files)) checkFileName(name);
  return {script: value.script, files};
}

function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const kUtf8 = new TextEncoder();

// Throws ShareError for a name that no file of the page's folder can have.
function checkFileName(name) {
  if (!name.split('/').every((part) => part !== '' && part !== '.' && part !== '..')) {
    throw new ShareError('it names a file outside the page\'s folder');
  }
  if (/[\u0000-\u001f\u007f]/.test(name)) {
    throw new ShareError('it names a file with a control character (a line break, NUL, ...)');
  }
  if (kUtf8.encode(name).length > kMaxName ||
      name.split('/').some((part) => kUtf8.encode(part).length > kMaxNamePart)) {
    throw new ShareError('it names a file with a name longer than a folder allows (' +
                         kMaxNamePart + ' bytes a part, ' + kMaxName + ' in all)');
  }
  // The folder's files are kept by name in plain objects, where this one name would be lost.
  if (name === '__proto__') throw new ShareError('it names a file __proto__, which the folder cannot keep');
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
