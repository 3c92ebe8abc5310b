// Songs whose words are in Windows-1251, Shift-JIS, TIS-620 and UTF-8: the page guesses each song's
// code page from its own words and marks the guess in the card's "Lyrics encoding" menu, shows the words right (markup among
// them as text), redraws them at once when another code page is chosen, and offers .mid, .kar and
// .lrc files with the program's bytes for that code page (MELDRIX --encoding NAME [--kar] [--lrc]).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { musicBytes, note, section, songFile } from './songs.mjs';
import {
    OUTPUT, cardText, chooseFiles, downloadsInto, idle, launchBrowser, linkBytes, midiFacts, openPage, runProgram, asThePageWritesIt,
    writeSong,
} from './support.mjs';

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// The words' text in a code page, as iconv (the program's converter on Linux) writes it.
function encode(text, codePage) {
    return execFileSync('iconv', ['-f', 'UTF-8', '-t', codePage], { input: text });
}

// A song whose lyric records are these bytes: a character's bytes share its tick, but for the
// later bytes of a character of several, 5 ticks later (the page must show it at its first byte's).
// lengthAt(bytes, at): the length of the character starting there.
function wordsSong(bytes, lengthAt) {
    const records = [];
    let tick = 1;
    for (let at = 0; at < bytes.length; ) {
        tick += 20;
        const length = lengthAt(bytes, at);
        for (let next = 0; next < length; ++next) {
            const own = next === 0 ? tick : tick + 5;
            records.push(bytes[at + next], 0, own & 0xff, own >> 8);
        }
        at += length;
    }
    return songFile(section(records), section(musicBytes(Array.from({ length: 8 }, (_, step) => note(step)))));
}

const oneByte = () => 1;
// Shift-JIS: a lead byte (0x81-0x9F, 0xE0-0xFC) and its trail are one character.
const shiftJis = (bytes, at) => ((bytes[at] >= 0x81 && bytes[at] <= 0x9f) || (bytes[at] >= 0xe0 && bytes[at] <= 0xfc) ? 2 : 1);
const utf8 = (bytes, at) => (bytes[at] >= 0xf0 ? 4 : bytes[at] >= 0xe0 ? 3 : bytes[at] >= 0xc0 ? 2 : 1);

// The lines of a MIDI file's Lyric events whose bytes are UTF-8, as mido reads them.
function utf8Lines(midi) {
    return midiFacts(midi).lyricLines.map((line) => Buffer.from(line, 'latin1').toString('utf8'));
}

// What the last card offers, each file's bytes.
async function downloads(page, card) {
    const names = await page.$$eval('.song', (cards, at) => [...cards.at(at).querySelectorAll('.downloads a')].map((link) => link.download), card);
    const files = {};
    for (const name of names) files[path.extname(name)] = await linkBytes(page, path.extname(name), card);
    return files;
}

// The page's files for the song (the last card's, or the given one's) equal the program's with
// --encoding codePage; the UltraStar .txt too unless ultrastar is false (the program renders the
// song's audio beside it, seconds for a long song).
async function checkFiles(page, song, codePage, card = -1, { ultrastar = true } = {}) {
    const files = await downloads(page, card);
    const plain = runProgram(song, { encoding: codePage, lrc: true });
    const karaoke = runProgram(song, { encoding: codePage, karaoke: true });
    assert.equal(plain.status, 0, plain.transcript);
    assert.deepEqual(Object.keys(files).sort(), ['.kar', '.lrc', '.mid', '.txt']);
    assert.ok(files['.mid'].equals(plain.midi), `.mid in ${codePage}: the program's bytes`);
    assert.ok(files['.kar'].equals(karaoke.midi), `.kar in ${codePage}: the program's bytes`);
    assert.ok(files['.lrc'].equals(plain.lrc), `.lrc in ${codePage}: the program's bytes\n${files['.lrc']}\n${plain.lrc}`);
    if (!ultrastar) return;
    const singing = runProgram(song, { encoding: codePage, ultrastar: true });
    assert.equal(singing.status, 0, singing.transcript);
    assert.ok(files['.txt'].equals(asThePageWritesIt(singing.ultrastar)),
        `UltraStar .txt in ${codePage}: the program's bytes\n${files['.txt']}\n${singing.ultrastar}`);
}

// The page's menu: the code page picked for every song, '' for each song's own guess.
async function menu(page) {
    return page.$eval('#code-page', (select) => ({ value: select.value, text: select.selectedOptions[0].textContent }));
}

async function choose(page, codePage) {
    await page.select('#code-page', codePage);
}

// A card's own menu, every entry filled as when someone reaches for it: the code page its words
// are read in, the entry marked as the guess, and the word of doubt beside it.
async function cardMenu(page, card = -1) {
    const menus = await page.$$('.song .code-page select');
    await menus.at(card).focus();
    return page.$$eval('.song', (cards, at) => {
        const choice = cards.at(at).querySelector('.code-page');
        const select = choice.querySelector('select');
        return {
            value: select.value,
            guess: [...select.options].filter((option) => / \(guess\)$/.test(option.textContent)).map((option) => option.value),
            doubt: choice.querySelector('.doubt').textContent,
        };
    }, card);
}

async function chooseOnCard(page, codePage, card = -1) {
    const menus = await page.$$('.song .code-page select');
    await menus.at(card).focus();
    await menus.at(card).select(codePage);
}

const RUSSIAN = 'Мерцай, мерцай, <b>звёздочка</b>,\rКак же мне узнать, кто ты? &amp;\rВысоко над миром ты\rСловно в небе бриллиант.\r';
const JAPANESE = '上を向いて歩こう 涙がこぼれないように\r思い出す春の日 一人ぼっちの夜\r';
const THAI = 'ระยิบระยับ ดาวน้อยบนฟ้า\rฉันสงสัยว่าเธอคือใคร\rอยู่สูงเหนือโลกไกล\r';
// Characters past U+FFFF (two of a script's string units each) before and within lines: each
// line must start where its first character is, not as many units early as came before it.
const BEYOND_BMP = '𠮷野家で 🎤 歌おう\r🎶🎶 ラララ 𝄞\r最後の行\r';

const SONGS = [
    // name, the words' bytes, how characters start, the guess expected, and another code page to switch to
    { name: 'звёздочка-1251.zuno', bytes: encode(RUSSIAN, 'CP1251'), starts: oneByte, guess: 'windows-1251', text: RUSSIAN, other: 'windows-1252' },
    { name: 'うえ-sjis.zuno', bytes: encode(JAPANESE, 'CP932'), starts: shiftJis, guess: 'shift_jis', text: JAPANESE, other: 'windows-1251' },
    { name: 'ดาว-tis620.zuno', bytes: encode(THAI, 'CP874'), starts: oneByte, guess: 'windows-874', text: THAI, other: 'utf-8' },
    { name: 'うえ-utf8.zuno', bytes: Buffer.from(JAPANESE), starts: utf8, guess: 'utf-8', text: JAPANESE, other: 'shift_jis' },
    { name: '𠮷-utf8.zuno', bytes: Buffer.from(BEYOND_BMP), starts: utf8, guess: 'utf-8', text: BEYOND_BMP, other: 'windows-1252' },
];

describe('a song\'s words in its own code page', () => {
    for (const song of SONGS) {
        test(`${song.name}: guessed ${song.guess}, shown right; ${song.other} redraws them at once; the files are the program's in each`, async () => {
            const file = writeSong(song.name, wordsSong(song.bytes, song.starts));
            const { page, errors } = await openPage(browser);
            await chooseFiles(page, [file]);
            assert.equal((await menu(page)).value, '', 'each song its own guess');
            assert.deepEqual(await cardMenu(page), { value: song.guess, guess: [song.guess], doubt: '' });
            const card = await cardText(page);
            assert.deepEqual(card.lyricLines, song.text.split('\r').slice(0, -1));
            assert.deepEqual(card.lyricLines, utf8Lines(runProgram(file, { encoding: song.guess, utf8: true }).midi));
            assert.equal(await page.$$eval('.song .lyrics b', (bold) => bold.length), 0, 'markup in the words is text');
            await checkFiles(page, file, song.guess);

            // Another code page: the words change before any file is made again.
            await choose(page, song.other);
            const redrawn = await page.$$eval('.song .lyrics p', (lines) => lines.map((line) => line.textContent));
            const program = runProgram(file, { encoding: song.other, utf8: true });
            assert.deepEqual(errors, []);
            assert.deepEqual(redrawn, utf8Lines(program.midi));
            assert.notDeepEqual(redrawn, card.lyricLines);
            assert.equal((await menu(page)).value, song.other);
            assert.deepEqual(await cardMenu(page), { value: song.other, guess: [song.guess], doubt: '' }, 'the guess stays marked');
            await idle(page);
            await checkFiles(page, file, song.other);
            // The characters that are no character of that code page, counted as the program counts them.
            const counted = /(\d+) characters of the words are not in their code page/.exec(program.transcript);
            const notices = (await cardText(page)).notices.map((notice) => notice.text).filter((text) => / of the words /.test(text));
            if (counted) {
                assert.deepEqual(notices, [`${counted[1]} ${counted[1] === '1' ? 'character' : 'characters'} of the words ${counted[1] === '1' ? 'is' : 'are'} not in the chosen code page: shown as \uFFFD and written so in the .lrc file.`]);
            } else {
                assert.deepEqual(notices, []);
            }
            // And back: the guess again.
            await choose(page, song.guess);
            assert.deepEqual((await cardText(page)).lyricLines, card.lyricLines);
            await idle(page);
            await checkFiles(page, file, song.guess);
            assert.deepEqual(errors, []);
            await page.close();
        });
    }
});

describe('songs in different code pages on one page', () => {
    test('each card guesses its own song\'s; a card\'s choice is its song\'s alone; the page\'s sets them all, and "each song\'s guess" takes them back', async () => {
        const songs = [
            { file: writeSong('мерцай.zuno', wordsSong(encode(RUSSIAN, 'CP1251'), oneByte)), guess: 'windows-1251', text: RUSSIAN },
            { file: writeSong('上を向いて.zuno', wordsSong(encode(JAPANESE, 'CP932'), shiftJis)), guess: 'shift_jis', text: JAPANESE },
        ];
        // A few accented letters: a guess the program calls too weak to be sure of.
        const few = writeSong('grüße.zuno', wordsSong(encode('Grüße aus München\rSchön war es\r', 'CP1252'), oneByte));
        const { page, errors } = await openPage(browser);
        await chooseFiles(page, [...songs.map((song) => song.file), few]);
        const lines = async (card) => (await cardText(page, card)).lyricLines;
        for (const [card, song] of songs.entries()) {
            assert.deepEqual(await cardMenu(page, card), { value: song.guess, guess: [song.guess], doubt: '' });
            assert.deepEqual(await lines(card), song.text.split('\r').slice(0, -1));
            await checkFiles(page, song.file, song.guess, card);
        }
        const program = runProgram(few, { encoding: 'auto' });
        const counted = /guessed from (\d+) bytes beyond ASCII \(too few to be sure\)/.exec(program.transcript);
        assert.ok(counted, program.transcript);
        assert.equal((await cardMenu(page, 2)).doubt, ` Guessed from ${counted[1]} bytes beyond ASCII: too few to be sure.`);

        // The Japanese song read as Windows-1252 on its card: the Russian song stays as it was.
        await chooseOnCard(page, 'windows-1252', 1);
        await idle(page);
        assert.deepEqual(await lines(1), utf8Lines(runProgram(songs[1].file, { encoding: 'windows-1252', utf8: true }).midi));
        assert.deepEqual((await cardMenu(page, 1)).value, 'windows-1252');
        assert.deepEqual(await lines(0), songs[0].text.split('\r').slice(0, -1));
        assert.equal((await menu(page)).value, '');
        await checkFiles(page, songs[1].file, 'windows-1252', 1);
        await checkFiles(page, songs[0].file, 'windows-1251', 0);

        // The page's choice sets every song's, the card's own choice too.
        await choose(page, 'windows-1251');
        await idle(page);
        for (const card of [0, 1, 2]) assert.equal((await cardMenu(page, card)).value, 'windows-1251');
        await checkFiles(page, songs[1].file, 'windows-1251', 1);

        // Each song's guess again.
        await choose(page, '');
        await idle(page);
        for (const [card, song] of songs.entries()) {
            assert.equal((await cardMenu(page, card)).value, song.guess);
            assert.deepEqual(await lines(card), song.text.split('\r').slice(0, -1));
            await checkFiles(page, song.file, song.guess, card);
        }
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('every byte and every pair of bytes', () => {
    test('in each code page of the menu, the .mid, .kar, .lrc and UltraStar .txt are the program\'s bytes', async (t) => {
        // Every byte alone, then every lead byte of a two-byte code page with every trail byte,
        // in two songs (a song's lyric section made of literal codes holds about 200 KB).
        const pairs = (first, last) => {
            const bytes = [];
            for (let lead = first; lead <= last; ++lead) for (let trail = 0x30; trail <= 0xfe; ++trail) bytes.push(lead, trail);
            return bytes;
        };
        const songs = [
            ['every-byte-1.zuno', [...Array.from({ length: 256 }, (_, byte) => byte), ...pairs(0x81, 0xbf)]],
            ['every-byte-2.zuno', pairs(0xc0, 0xfe)],
        ].map(([name, bytes]) => {
            // Each byte its own tick, within 16 bits.
            const records = bytes.flatMap((byte, index) => [byte, 0, (index + 1) & 0xff, (index + 1) >> 8]);
            return writeSong(name, songFile(section(records), section(musicBytes([note(0)]))));
        });
        const { page, errors } = await openPage(browser);
        await chooseFiles(page, songs, { timeout: 60000 });
        for (const card of [0, 1]) assert.deepEqual((await cardText(page, card)).notices.filter((notice) => !/ of the words /.test(notice.text)), []);
        // Every code page of the page's menu ('' is each song's own guess).
        const names = await page.$$eval('#code-page option', (options) => options.map((option) => option.value).filter(Boolean));
        assert.equal(names.length, 21);
        // The browser's GBK and Big5 are not the program's (see code_pages.js): they are left out.
        const differing = ['gbk', 'big5'];
        for (const codePage of names) {
            if (differing.includes(codePage)) continue;
            await choose(page, codePage);
            await idle(page, 60000);
            // The UltraStar text in a code page of each kind: the program renders these long songs' audio.
            const ultrastar = ['windows-1251', 'shift_jis', 'utf-8'].includes(codePage);
            for (const [index, song] of songs.entries()) await checkFiles(page, song, codePage, index, { ultrastar });
        }
        t.diagnostic(`left out: ${differing.join(', ')}`);
        assert.deepEqual(errors, []);
        await page.close();
    });
});

describe('the .lrc and UltraStar files', () => {
    test('a song without words has neither, and its card says so; "download all" holds each song\'s .lrc and NAME/NAME.txt', async () => {
        const wordless = writeSong('no-words.zuno', songFile(section([]), section(musicBytes([note(0), note(1)]))));
        const russian = writeSong('russian.zuno', wordsSong(encode(RUSSIAN, 'CP1251'), oneByte));
        const { page } = await openPage(browser);
        const download = await downloadsInto(browser, path.join(OUTPUT, 'downloads-lrc'));
        await chooseFiles(page, [russian, wordless]);
        const card = await cardText(page);
        assert.deepEqual(card.downloads, ['no-words.mid', 'no-words.kar']);
        assert.equal(await page.$eval('.song:last-child .no-lrc', (note) => note.textContent), 'No words, so no .lrc file and no UltraStar song.');
        assert.equal(runProgram(wordless, { lrc: true }).lrc, null, 'the program makes none either');
        assert.equal(runProgram(wordless, { ultrastar: true }).ultrastar, null, 'nor an UltraStar song');

        const zip = await download(() => page.click('#download-all'));
        const folder = path.join(OUTPUT, 'downloads-lrc', 'unzipped');
        execFileSync('/usr/bin/python3', ['-m', 'zipfile', '-e', path.join(OUTPUT, 'downloads-lrc', zip.name), folder]);
        assert.ok(readFileSync(path.join(folder, 'russian.lrc')).equals(runProgram(russian, { encoding: 'windows-1251', lrc: true }).lrc));
        assert.throws(() => readFileSync(path.join(folder, 'no-words.lrc')));
        const singing = runProgram(russian, { encoding: 'windows-1251', ultrastar: true });
        assert.ok(readFileSync(path.join(folder, 'russian', 'russian.txt')).equals(asThePageWritesIt(singing.ultrastar)));
        assert.throws(() => readdirSync(path.join(folder, 'no-words')), 'no folder for the song without words');
        await page.close();
    });
});
