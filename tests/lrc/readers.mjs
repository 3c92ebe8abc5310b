// How real .lrc readers read a timed-words file.
//
// readLrc(text) runs one .lrc text through eight readers and resolves to
//
//   {
//     [reader: string]: {
//       lines: Array<{
//         ms: number,          // line start, integer milliseconds, as the reader times it
//         text: string,        // what the reader displays for the line
//         endMs?: number,      // only ffmpeg and amll: when the line stops being shown
//         extended?: string[], // only lrc-file-parser: later lines at the same time,
//                              //   folded into this one as "translations"
//         background?: true,   // only amll: line taken as background vocals
//                              //   (its outer parentheses are gone from `text`)
//       }>,
//       meta: { [key: string]: string },  // parsed tags, e.g. { ti: 'Title' }
//       error?: string,                   // set when the reader failed or is missing
//     }
//   }
//
// Lines come in the order the reader hands them over: clrc and lrc-kit keep the
// file's order, the others sort by time. `text` keeps whatever markup the reader
// leaves in (word timing tags, brackets, HTML-like tags): that is what a person
// using that reader would see. Metadata tags ([ti:], [length:]...) never appear
// as lines; their keys in `meta` are the reader's own (ffmpeg says "title",
// lrc-file-parser and lyric-parser "title"/"artist", the others "ti"/"ar").
// ffmpeg needs `ffmpeg` and `ffprobe` on PATH; without them its entry has `error`.
//
// Command line:  node tests/lrc/readers.mjs FILE.lrc   (prints the result as JSON)

import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

import { parse as clrcParse, parseEnhanced as clrcParseEnhanced } from 'clrc';
import { Lrc } from 'lrc-kit';
import LrcFileParser from 'lrc-file-parser';
import LyricParser from 'lyric-parser';
import Liricle from 'liricle';
import { parseLrcLike } from '@applemusic-like-lyrics/lyric';

const run = promisify(execFile);

export const READERS = [
  'ffmpeg',
  'clrc',
  'clrc-enhanced',
  'lrc-kit',
  'lrc-file-parser',
  'lyric-parser',
  'liricle',
  'amll',
];

const secondsToMs = (s) => Math.round(s * 1000);

// Keeps only tags that carry a value, as strings.
function cleanMeta(entries) {
  const meta = {};
  for (const [key, value] of entries) {
    if (value === undefined || value === null || value === '' || value === 0) continue;
    meta[key] = String(value);
  }
  return meta;
}

// SubRip "HH:MM:SS,mmm" to milliseconds.
function srtTimeToMs(t) {
  const m = /^(\d+):(\d{2}):(\d{2}),(\d{3})$/.exec(t);
  return ((+m[1] * 60 + +m[2]) * 60 + +m[3]) * 1000 + +m[4];
}

export function parseSrt(srt) {
  const rows = srt.replace(/\r\n?/g, '\n').split('\n');
  const cues = [];
  const timing = /^(\d+:\d{2}:\d{2},\d{3}) --> (\d+:\d{2}:\d{2},\d{3})/;
  for (let i = 0; i < rows.length; i++) {
    const m = timing.exec(rows[i]);
    if (!m) continue;
    const text = [];
    while (i + 1 < rows.length && rows[i + 1] !== '') text.push(rows[++i]);
    cues.push({ ms: srtTimeToMs(m[1]), text: text.join('\n'), endMs: srtTimeToMs(m[2]) });
  }
  return cues;
}

// ffmpeg (the lrc demuxer): `ffmpeg -v error -i in.lrc out.srt`, the SubRip read
// back cue by cue; tags from `ffprobe -show_entries format_tags`.
// Quirks: the file must look like .lrc to ffmpeg's probe (it is not forced with
// -f lrc). Each cue ends where the next timed line starts: an empty timed line
// becomes an empty cue, the last line of the file gets a zero-length cue
// (end == start) unless an empty timed line follows it, and of two lines at the
// same time the first gets a zero-length cue. Spaces and '[' characters right
// after the line's time tags are dropped ("[00:05.00][Chorus] x" shows
// "Chorus] x"); '{...}' and '\' in the text are read as ASS markup. Word tags
// stay in the text. A last empty timed line with no newline after it makes no
// cue (it still ends the line before). [ti:] becomes "title", [ar:] "artist",
// [re:] "encoder". SubRip players render <i>, <b>, <u>, <font> as formatting.
async function readFfmpeg(text) {
  const dir = await mkdtemp(join(tmpdir(), 'lrc-readers-'));
  try {
    const lrc = join(dir, 'in.lrc');
    const srt = join(dir, 'out.srt');
    await writeFile(lrc, text, 'utf8');
    await run('ffmpeg', ['-nostdin', '-v', 'error', '-i', lrc, srt]);
    const lines = parseSrt(await readFile(srt, 'utf8'));
    const { stdout } = await run('ffprobe', [
      '-v', 'error', '-show_entries', 'format_tags', '-of', 'json', lrc,
    ]);
    const tags = JSON.parse(stdout).format?.tags ?? {};
    return { lines, meta: cleanMeta(Object.entries(tags)) };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// clrc: `parse(text)`, keeping the entries of type 'lyric' ({ startMillisecond,
// content }) and 'metadata' ({ key, value }).
// Quirks: splits on '\n' only and its patterns end with '$', so in a CRLF file
// no line matches: nothing at all is read. Only the time tags at the start of a
// line count, everything after them (word tags included) is the text; a line
// with several leading time tags gives one entry per tag; entries stay in file
// order (not sorted); empty timed lines are kept as lines with empty text;
// metadata values keep their spaces.
function readClrc(text) {
  const lines = [];
  const meta = [];
  for (const e of clrcParse(text)) {
    if (e.type === 'lyric') lines.push({ ms: e.startMillisecond, text: e.content });
    else if (e.type === 'metadata') meta.push([e.key, e.value]);
  }
  return { lines, meta: cleanMeta(meta) };
}

// clrc, enhanced: `parseEnhanced(text)`, keeping the 'enhanced_lyric' entries;
// the text is the words' contents joined.
// Quirks: a timed line with text but no <mm:ss.xx> word tag is rejected as
// 'invalid' (dropped), and so is a line where the count of word tags and words
// differs, e.g. text before the first word tag; any '<' or '[' that is not a
// timestamp is word text. A timed line with no text stays, as an empty line.
function readClrcEnhanced(text) {
  const lines = [];
  const meta = [];
  for (const e of clrcParseEnhanced(text)) {
    if (e.type === 'enhanced_lyric') {
      lines.push({ ms: e.startMillisecond, text: e.words.map((w) => w.content).join('') });
    } else if (e.type === 'metadata') {
      meta.push([e.key, e.value]);
    }
  }
  return { lines, meta: cleanMeta(meta) };
}

// lrc-kit: `Lrc.parse(text)`, then `lrc.lyrics` ({ timestamp in seconds, content })
// and `lrc.info`.
// Quirks: word-tag parsing is on even without { enhanced: true }: `content` is the
// words with their <mm:ss.xx> or [mm:ss.xx] tags taken out, but a word ends at the
// next '[' or '<', and whatever follows a '[' or '<' that is not a timestamp is
// lost up to the next timestamp. Every [...] right after the line time is taken as
// a tag and removed. A line at 00:00.00 skips the word parsing (its tags stay).
// Empty timed lines stay as empty lines; lyrics are in file order.
function readLrcKit(text) {
  const lrc = Lrc.parse(text);
  const lines = lrc.lyrics.map((l) => ({ ms: secondsToMs(l.timestamp), text: l.content }));
  return { lines, meta: cleanMeta(Object.entries(lrc.info)) };
}

// lrc-file-parser: `new Lyric({ lyric: text })`, then `.lines` ({ time in ms,
// text, extendedLyrics }) and `.tags` ({ title, artist, album, offset, by }).
// Quirks: word tags stay in the text; empty timed lines are dropped (default
// isRemoveBlankLine: true); a second line at a time already used does not show
// as a line but lands in the first one's extendedLyrics (shown as its
// translation); if any [mm:ss.xxx] tag in the file has three decimals, all
// fractions are read as milliseconds ([00:02.25] becomes 2025 ms);
// tags are found by searching the whole file for "[ar:...]" and so on, so a tag
// inside a lyric line is taken as the file's tag.
function readLrcFileParser(text) {
  const lyric = new LrcFileParser({ lyric: text });
  const lines = lyric.lines.map((l) => {
    const line = { ms: l.time, text: l.text };
    if (l.extendedLyrics.length > 0) line.extended = [...l.extendedLyrics];
    return line;
  });
  return { lines, meta: cleanMeta(Object.entries(lyric.tags)) };
}

// lyric-parser: `new Lyric(text, handler)`, then `.lines` ({ time in ms, txt })
// and `.tags` ({ title, artist, album, offset, by }).
// Quirks: splits on '\n' only; the line time is the first [mm:ss.xx] anywhere in
// the line and every [mm:ss.xx] anywhere in it is removed from the text (so a
// line with several times appears once); the fraction is always taken as
// hundredths ([00:01.500] is 1 s + 5000 ms); word tags stay in the text; empty
// lines are dropped; tags are searched in the whole file, like lrc-file-parser.
function readLyricParser(text) {
  const lyric = new LyricParser(text, () => {});
  const lines = lyric.lines.map((l) => ({ ms: l.time, text: l.txt }));
  return { lines, meta: cleanMeta(Object.entries(lyric.tags)) };
}

// liricle: `new Liricle()`, `on('load', data => ...)`, `load({ text })`; `data`
// is { tags, lines: [{ time in seconds, text, words }], enhanced }.
// Quirks: every [mm:ss.xx] anywhere in a line is a time for it (a timestamp in
// the words makes a second line at that time) and is removed from the text, as
// are <mm:ss.xx> word tags; runs of spaces become one; empty lines are dropped
// (default skipBlankLine: true); a tag such as [ar:...] anywhere in any line is
// taken as the file's tag; load() throws on blank text.
function readLiricle(text) {
  const liricle = new Liricle();
  let data = null;
  liricle.on('load', (d) => { data = d; });
  if (text.trim() === '') return { lines: [], meta: {} };
  liricle.load({ text });
  const lines = data.lines.map((l) => ({ ms: secondsToMs(l.time), text: l.text }));
  return { lines, meta: cleanMeta(Object.entries(data.tags)) };
}

// amll (@applemusic-like-lyrics/lyric): `parseLrcLike(text)`, the parser behind
// its `parseLrc`, which also returns the metadata: { lines: [{ startTime,
// endTime, words: [{ word }], isBG }], metadata: [[key, values]] }. The text is
// the words joined.
// Quirks: <mm:ss.xx> and [mm:ss.xx] anywhere in the text are word times and
// vanish from the text; a timed line with no text is not a line but the end time
// of the line before; a later line at the same time as an earlier one is kept
// as its translation, listed right after it; a line whose whole text is in
// parentheses is background vocals and loses them; lines starting with '#' or
// '//' are comments; a line that is only [key:value] is metadata. A plain last
// line never ends (endMs 59999999); a word-timed one ends 1 s after its last
// word starts; an empty timed line after either sets the end.
function readAmll(text) {
  const { lines, metadata } = parseLrcLike(text);
  return {
    lines: lines.map((l) => {
      const line = { ms: l.startTime, text: l.words.map((w) => w.word).join(''), endMs: l.endTime };
      if (l.isBG) line.background = true;
      return line;
    }),
    meta: cleanMeta(metadata.map(([key, values]) => [key, values.join('/')])),
  };
}

const IMPLEMENTATIONS = {
  ffmpeg: readFfmpeg,
  clrc: readClrc,
  'clrc-enhanced': readClrcEnhanced,
  'lrc-kit': readLrcKit,
  'lrc-file-parser': readLrcFileParser,
  'lyric-parser': readLyricParser,
  liricle: readLiricle,
  amll: readAmll,
};

export async function readLrc(text) {
  const result = {};
  await Promise.all(READERS.map(async (name) => {
    try {
      result[name] = await IMPLEMENTATIONS[name](text);
    } catch (err) {
      result[name] = { lines: [], meta: {}, error: String(err?.stderr || err?.message || err).trim() };
    }
  }));
  return Object.fromEntries(READERS.map((name) => [name, result[name]]));
}

const invokedDirectly = process.argv[1]
  && import.meta.url === pathToFileURL(realpathSync(process.argv[1])).href;

if (invokedDirectly) {
  const file = process.argv[2];
  if (!file) {
    console.error('usage: node readers.mjs FILE.lrc');
    process.exit(2);
  }
  const out = await readLrc(await readFile(file, 'utf8'));
  console.log(JSON.stringify(out, null, 2));
}
