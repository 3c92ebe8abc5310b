// The page: songs chosen or dropped (files or whole folders) are converted in a worker, each
// shown on a card with what it holds and what was wrong with it, offered as .mid, .kar and .lrc
// files and as an UltraStar song for singing games (its text, and its music rendered to audio
// when asked for), and counted in a summary that can show only the songs that need attention.
// Each song's words' code page is guessed from its own words and can be changed on its card, or
// for every song in the page's menu: the words shown change at once, and the song's files are
// made again in it.
import { RenderStopped, renderAudio, stopRendering } from './audio.js';
import { makeCard, showCodePage, showDownloads, showRendering, showWords } from './cards.js';
import { CODE_PAGES, UNGUESSED_CODE_PAGE, codePageNamed, codePageTable, guessCodePage } from './code_pages.js';
import { redrawKaraoke, stopSong } from './karaoke.js';
import { NO_WORDS, wordsOfText } from './lyrics.js';
import { loadWordsReader } from './converter.js';
import { Conversions } from './conversions.js';
import { bytesOf, outputFile, releaseFile, urlOf } from './downloads.js';
import { fromDrop, fromInput } from './files.js';
import { clearQueue } from './queue.js';
import { SONGS_A_PAGE, placeCards, songsOnPage } from './song_list.js';
import { makeZip } from './zip.js';
import { ArchiveNames, safePath } from './zip_names.js';

const fileInput = document.getElementById('songs');
const folderInput = document.getElementById('folder');
const status = document.getElementById('status');
const progress = document.getElementById('progress');
const summary = document.getElementById('summary');
const attention = document.getElementById('attention');
const results = document.getElementById('results');
const all = document.getElementById('all');
const downloadAll = document.getElementById('download-all');
const withAudio = document.getElementById('with-audio');
const clear = document.getElementById('clear');
const codePageMenu = document.getElementById('code-page');
const find = document.getElementById('find');
const search = document.getElementById('search');
const order = document.getElementById('order');
const player = document.getElementById('player');
const pages = document.getElementById('pages');
const pageChoice = document.getElementById('page-choice');
const previousPage = document.getElementById('previous-page');
const nextPage = document.getElementById('next-page');

// The code page every song's words are read in, once someone picks one in the page's menu; until
// then (and after "each song's guess" is picked again) each song's own guess, or the one picked on
// its card.
let pageCodePage = null;

// Every song on the page, in the order of its card.
let songs = [];
const counts = { converted: 0, problems: 0, failed: 0, skipped: 0 };
// This run of conversions: songs given (N), songs done (n), .kar files still to make.
// This run of conversions: songs given (N), songs done (n), downloads (.kar, .lrc, a .mid in a
// code page of several bytes a character) still to make.
const run = { given: 0, done: 0, downloadsPending: 0 };
// { url, audio } of the archive last made (url null while it is made; audio: with the UltraStar
// songs' audio), until a song comes or goes.
let zip = null;

const conversions = new Conversions({
    onProgress(job, section, fraction) {
        if (!job.karaoke) showStatus(job.path, `${section} ${Math.min(100, Math.round(fraction * 100))} %`);
    },
});

for (const input of [fileInput, folderInput]) {
    input.addEventListener('change', () => {
        const given = fromInput(input.files);
        input.value = '';  // the same file chosen again converts again
        convertSongs(given);
    });
}

// Dropping files or folders anywhere on the page.
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
    if (!event.dataTransfer?.types.includes('Files')) return;
    ++dragDepth;
    document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
    if (dragDepth > 0 && --dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', async (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    try {
        convertSongs(await fromDrop(event.dataTransfer));
    } catch (error) {
        status.textContent = `The dropped files could not be read: ${error.message}`;
    }
});

// The page's menu: each song's guess, then every code page the program knows.
codePageMenu.replaceChildren(new Option("Each song's guess", ''), ...CODE_PAGES.map(({ name, label }) => new Option(label, name)));
codePageMenu.value = '';
codePageMenu.addEventListener('change', () => {
    const before = songs.map(codePageOf);
    pageCodePage = codePageMenu.value || null;
    for (const song of songs) song.pickedCodePage = null;  // the page's choice sets every song's
    readWordsAgain(songs.filter((song, index) => codePageOf(song) !== before[index]));
});

// The code page a song's words are read in now.
function codePageOf(song) {
    return song.pickedCodePage ?? pageCodePage ?? song.guess?.name ?? UNGUESSED_CODE_PAGE;  // before its guess comes, too
}

// A song's card picked a code page for it alone.
function pickCodePage(song, name) {
    const before = codePageOf(song);
    song.pickedCodePage = name;
    if (codePageOf(song) !== before) readWordsAgain([song]);
}

// The songs' words read in the code page they have now: shown at once, their files made again.
function readWordsAgain(changed) {
    for (const song of changed) {
        showCodePage(song);
        showWords(song);
    }
    redrawKaraoke();
    const withFiles = changed.filter((song) => song.mid && song.madeFor !== undefined);
    if (withFiles.length === 0) return;
    startBusy();
    for (const song of withFiles) makeDownloads(song);
}

// The song's words in its code page now, read by the converter's library on the page's own
// thread (kept until the code page changes); none until that reader has loaded.
function wordsOf(song) {
    const name = codePageOf(song);
    if (song.words?.codePage !== name && readWords) {
        const read = readWords(song.summary.words.records, codePageTable(name));
        song.words = { codePage: name, ...(read ? wordsOfText(read) : NO_WORDS) };
    }
    return song.words?.codePage === name ? song.words : NO_WORDS;
}

// The reader of the words, loaded once; the words waiting for it are shown when it comes.
let readWords = null;
loadWordsReader().then((reader) => {
    readWords = reader;
    for (const song of songs) showWords(song);
    redrawKaraoke();
});

// The song's guess, from its own words, shown on its card.
async function guessFor(song) {
    const before = codePageOf(song);
    song.guess = await guessCodePage(song.summary.words.bytes);
    showCodePage(song);
    if (codePageOf(song) !== before) showWords(song);
}

attention.addEventListener('change', () => turnTo(0));
// As one types, the list follows each letter; a list of more than SEARCH_AT_ONCE songs once typing
// pauses (SEARCH_PAUSE_MS): thousands of songs are not searched again for every letter.
const SEARCH_AT_ONCE = 200;
const SEARCH_PAUSE_MS = 150;
let searchTimer = 0;
search.addEventListener('input', () => {
    clearTimeout(searchTimer);
    if (songs.length <= SEARCH_AT_ONCE) turnTo(0);
    else searchTimer = setTimeout(() => turnTo(0), SEARCH_PAUSE_MS);
});
order.addEventListener('change', () => turnTo(0));
previousPage.addEventListener('click', () => turnTo(listPage - 1, previousPage));
nextPage.addEventListener('click', () => turnTo(listPage + 1, nextPage));
pageChoice.addEventListener('change', () => turnTo(Number(pageChoice.value), pageChoice));

// The list's page shown (from 0): SONGS_A_PAGE cards at a time, of those the filter, the search and
// the order ask for (as they came when nothing is asked).
let listPage = 0;

function arrangeList() {
    const shown = songsOnPage(songs.filter((song) => song.listed), { query: search.value.trim(), order: order.value, attentionOnly: attention.checked }, listPage);
    listPage = shown.page;
    placeCards(results, shown.songs.map((song) => song.card));
    showPages(shown);
}

// Shows page `page` of the list. From the controls below the list (`from`), the new page's first
// songs come to the top of the screen (below the player while a song is open: it keeps to the top
// of the screen, over the list), and the keyboard stays on the controls (a button that can go no
// further hands it to the menu of pages).
function turnTo(page, from = null) {
    listPage = page;
    arrangeList();
    if (!from) return;
    const top = player.hidden ? 0 : player.getBoundingClientRect().bottom;
    window.scrollBy(0, results.getBoundingClientRect().top - top);
    if (from.disabled) pageChoice.focus();
}

// The controls below the list: which songs it shows of how many, and the way to the others.
function showPages({ found, pages: count, page }) {
    pages.hidden = count < 2;
    const label = (index) => `${index * SONGS_A_PAGE + 1}–${Math.min(found, (index + 1) * SONGS_A_PAGE)} of ${found}`;
    if (pageChoice.options.length !== count || pageChoice.options[count - 1].text !== label(count - 1)) {
        pageChoice.replaceChildren(...Array.from({ length: count }, (_, index) => new Option(label(index), String(index))));
    }
    pageChoice.value = String(page);
    previousPage.disabled = page === 0;
    nextPage.disabled = page === count - 1;
}
downloadAll.addEventListener('click', saveAll);
clear.addEventListener('click', clearAll);

// Converts each song to .mid first, all of them, then each converted one to .kar: a collection's
// .mid files are ready as soon as can be.
async function convertSongs({ songs: given, skipped }) {
    counts.skipped += skipped;
    if (given.length === 0) {
        showSummary();
        return;
    }
    run.given += given.length;
    document.body.dataset.busy = 'true';
    progress.hidden = false;
    showStatus(given[0].path);
    const made = [];
    for (const item of given) made.push(convertOne(item));
    const converted = (await Promise.all(made)).filter((song) => song?.mid && songs.includes(song));
    await Promise.all(converted.map(guessFor));
    redrawKaraoke();
    // Songs whose files a change of code page already asked for are not asked for twice.
    for (const song of converted) if (song.madeFor === undefined && songs.includes(song)) makeDownloads(song);
    finishWhenDone();
}

async function convertOne({ file, path }) {
    const song = {
        path, name: baseName(path), outcome: 'failed', notices: [], summary: null, mid: null, kar: null, lrc: null, ultrastar: null,
        wordsNotices: [], words: null,
    };
    const answer = await conversions.convert({ file, path, karaoke: false, title: '', codePage: null, lrc: false, summarise: true });
    ++run.done;
    song.notices = answer.notices;
    if (answer.midi) {
        song.summary = answer.summary;
        song.mid = outputFile(`${withoutExtension(song.name)}.mid`, answer.midi);
        song.file = file;  // its files are made again when the code page changes
        song.playMidi = song.mid;  // the music plays the same in any code page
        song.wordsOf = () => wordsOf(song);
        song.codePage = () => ({ name: codePageOf(song), guess: song.guess });
        song.pickCodePage = (name) => pickCodePage(song, name);
        song.saveUltrastarSong = () => saveUltrastarSong(song);
        song.outcome = song.notices.length > 0 ? 'problems' : 'converted';
    } else if (song.notices.length === 0) {
        song.notices = [{ level: 'stop', about: 'song', text: 'No MIDI file was made.' }];
    }
    ++counts[song.outcome];
    song.card = makeCard(song);
    songs.push(song);
    zip = null;
    arriving.push(song);
    render ??= setTimeout(showCards, RENDER_EVERY_MS);
    return song;
}

// The song's files in the code page chosen now: for karaoke players (the words as syllables, with
// the title) with its .lrc and its UltraStar text, and, in a code page of several bytes a
// character, the .mid again (in one of one byte a character it is the words' bytes as they are,
// whatever the page, and so are words all ASCII in any page). Files made for another code page
// are taken away until these are ready.
async function makeDownloads(song) {
    const name = codePageOf(song);
    const beyondAscii = song.summary?.words.bytes.some((byte) => byte >= 0x80) ?? true;
    const manyBytes = codePageNamed(name).bytes !== 1 && beyondAscii;
    const remakeMid = manyBytes || song.midFor !== undefined;
    song.madeFor = name;
    for (const kind of remakeMid ? ['kar', 'lrc', 'ultrastar', 'mid'] : ['kar', 'lrc', 'ultrastar']) release(song, kind);
    song.wordsNotices = [];
    showDownloads(song);
    const stem = withoutExtension(song.name);
    const job = { file: song.file, path: song.path, title: stem, codePage: name };
    // The UltraStar song names its artist by the song's folder, as the program does, and its
    // audio as the page renders it beside the text (saveUltrastarSong, saveAll).
    const ultrastar = { artist: folderNameOf(song.path), audio: `${ultrastarNameOf(song)}.wav` };
    const asked = [conversions.convert({ ...job, karaoke: true, lrc: true, ultrastar })];
    if (remakeMid) asked.push(conversions.convert({ ...job, karaoke: false, lrc: false, codePage: manyBytes ? name : null }));
    run.downloadsPending += asked.length;
    const [karaoke, plain] = await Promise.all(asked);
    run.downloadsPending -= asked.length;
    if (songs.includes(song) && song.madeFor === name) {
        if (karaoke.midi) song.kar = outputFile(`${stem}.kar`, karaoke.midi);
        if (karaoke.lrc) song.lrc = outputFile(`${stem}.lrc`, karaoke.lrc);
        if (karaoke.ultrastar) song.ultrastar = outputFile(`${stem}.txt`, karaoke.ultrastar);
        song.lrcMade = !!karaoke.midi;
        song.wordsNotices = karaoke.notices.filter((notice) => notice.about === 'words');
        if (plain?.midi) {
            song.mid = outputFile(`${stem}.mid`, plain.midi);
            song.midFor = manyBytes ? name : undefined;
        }
        showDownloads(song);
        zip = null;
    }
    finishWhenDone();
}

function release(song, kind) {
    releaseFile(song[kind]);
    song[kind] = null;
    if (kind === 'lrc') song.lrcMade = false;
}

function startBusy() {
    document.body.dataset.busy = 'true';
    showSummary();
}

function finishWhenDone() {
    if (run.done === run.given && run.downloadsPending === 0 && document.body.dataset.busy !== undefined) finishRun();
}

// Cards are shown in groups, at most every RENDER_EVERY_MS: a collection's hundreds of songs do
// not each make the page lay itself out again.
const RENDER_EVERY_MS = 50;
const arriving = [];  // songs converted, their cards not yet in the list
let render = null;

function showCards() {
    clearTimeout(render);
    render = null;
    for (const song of arriving.splice(0)) song.listed = true;
    arrangeList();
    showProgress();
    showSummary();
}

function showProgress() {
    const next = conversions.converting();
    if (run.done < run.given && next && !next.karaoke) showStatus(next.path);
    progress.hidden = run.done >= run.given;
    progress.max = run.given;
    progress.value = run.done;
}

function showStatus(path, detail = '') {
    status.textContent = `Converting ${run.done + 1} of ${run.given}: ${path}…${detail ? ` (${detail})` : ''}`;
}

function finishRun() {
    showCards();
    delete document.body.dataset.busy;
    progress.hidden = true;
    const count = songs.length;
    status.textContent = `${count} ${count === 1 ? 'song' : 'songs'} on this page.`;
    run.given = 0;
    run.done = 0;
    showSummary();
}

function showSummary() {
    const parts = [`${counts.converted} converted`, `${counts.problems} with problems`, `${counts.failed} not converted`];
    if (counts.skipped > 0) parts.push(`${counts.skipped} ${counts.skipped === 1 ? 'file' : 'files'} skipped (not .zuno)`);
    summary.textContent = parts.join(' · ');
    summary.hidden = songs.length === 0 && counts.skipped === 0;
    attention.closest('label').hidden = songs.length === 0;
    find.hidden = songs.length < 2;
    const withFiles = songs.filter((song) => song.mid).length;
    all.hidden = withFiles < 2;
    downloadAll.textContent = `Download all ${withFiles} songs (.zip)`;
    clear.hidden = songs.length === 0;
    clear.disabled = document.body.dataset.busy !== undefined;  // the songs converting would come back
}

// "Download all": the archive is made when asked for (in a worker, zip.js), once the .kar and .lrc
// files are ready, and kept until a song or the code page changes. Its files are listed
// SONGS_A_TASK songs at a time, the page's thread let go between. With the UltraStar songs' audio
// asked for, each UltraStar song's music is rendered, one song after another, into NAME/NAME.wav beside its
// text: each song's audio is a Blob, which the browser may keep on disk.
const SONGS_A_TASK = 200;

async function saveAll() {
    downloadAll.disabled = true;
    const audio = withAudio.checked;
    status.textContent = 'Preparing the zip file…';
    // Each song's audio, rendered once however often a song coming or going makes the archive again.
    const rendered = new Map();
    while (zip?.audio !== audio && songs.some((song) => song.mid)) {
        while (run.downloadsPending > 0) await nextTask(100);
        const making = (zip = { url: null, audio });
        const names = new ArchiveNames();
        const files = [];
        const toRender = [];  // [song, its audio's entry in files]
        for (const [index, song] of songs.filter((item) => item.mid).entries()) {
            if (index > 0 && index % SONGS_A_TASK === 0) await nextTask();
            const made = archived(song, audio);
            const stem = names.claim(withoutExtension(song.path), made.map(([ending]) => ending));
            for (const [ending, file] of made) {
                const entry = { name: stem + ending, data: file?.data, store: !file };
                files.push(entry);
                if (!file) toRender.push([song, entry]);
            }
        }
        let archive;
        try {
            for (const [index, [song, entry]] of toRender.entries()) {
                if (zip !== making) break;
                const onProgress = (fraction) => showRenderProgress(making, index, toRender.length, fraction);
                onProgress(0);
                entry.data = rendered.get(song) ?? await renderAudio(await bytesOf(song.playMidi), song.summary.seconds, onProgress);
                rendered.set(song, entry.data);
            }
            if (zip !== making) continue;  // a song came or went (or all were cleared away)
            archive = await makeZip(files, (done, total) => showZipProgress(making, done, total));
        } catch (error) {
            if (zip === making) zip = null;
            downloadAll.disabled = false;
            if (error instanceof RenderStopped) return;  // the songs were cleared away
            progress.hidden = document.body.dataset.busy === undefined;
            status.textContent = `The zip file could not be made: ${error.message}`;
            return;
        }
        // A song that came or went meanwhile (zip set to null) makes the archive again.
        if (zip === making) zip.url = URL.createObjectURL(archive);
    }
    if (document.body.dataset.busy === undefined) progress.hidden = true;
    downloadAll.disabled = false;
    if (document.body.dataset.busy === undefined) status.textContent = `${songs.length} ${songs.length === 1 ? 'song' : 'songs'} on this page.`;
    if (!zip) return;  // every song was cleared away meanwhile
    if (downloadAll.dataset.url && downloadAll.dataset.url !== zip.url) URL.revokeObjectURL(downloadAll.dataset.url);
    downloadAll.dataset.url = zip.url;
    const link = Object.assign(document.createElement('a'), { href: zip.url, download: 'meldrix-songs.zip' });
    link.click();
}

// A song's files in the archive, each with what follows the song's stem in its name: the
// UltraStar text in a folder of the song's name, "folder/NAME/NAME.txt", as the program makes it,
// and with audio, its "NAME.wav" beside it (null: rendered when the archive is made).
function archived(song, audio) {
    const made = [song.mid, song.kar, song.lrc].filter(Boolean).map((file) => [file.name.slice(file.name.lastIndexOf('.')), file]);
    if (song.ultrastar) {
        const name = ultrastarNameOf(song);
        made.push([`/${name}.txt`, song.ultrastar]);
        if (audio) made.push([`/${name}.wav`, null]);
    }
    return made;
}

// The archive's progress in the status line and the bar, unless songs are converting (theirs then).
function showZipProgress(making, done, total) {
    if (zip !== making || document.body.dataset.busy !== undefined) return;
    status.textContent = `Making the zip file: ${done} of ${total} files…`;
    progress.hidden = false;
    progress.max = total;
    progress.value = done;
}

// The audio's progress: song `index` (from 0) of `total`, `fraction` of it rendered.
function showRenderProgress(making, index, total, fraction) {
    if (zip !== making || document.body.dataset.busy !== undefined) return;
    status.textContent = `Rendering the audio: song ${index + 1} of ${total} (${Math.floor(fraction * 100)} %)…`;
    progress.hidden = false;
    progress.max = total;
    progress.value = index + fraction;
}

// A card's UltraStar song as one zip that a singing game's songs folder takes as it is,
// "NAME.zip" holding NAME/NAME.txt and NAME/NAME.wav, the music rendered when asked for, its
// progress on the card. The text is the one offered when the button was pressed.
async function saveUltrastarSong(song) {
    if (song.rendering != null || !song.ultrastar) return;
    const text = song.ultrastar;
    const name = ultrastarNameOf(song);
    const show = (state) => {
        song.rendering = state;
        showRendering(song);
    };
    show(0);
    if (song.renderFailure) {
        song.renderFailure = null;
        showDownloads(song);
    }
    try {
        const wav = await renderAudio(await bytesOf(song.playMidi), song.summary.seconds, show);
        show('zip');
        const archive = await makeZip([{ name: `${name}/${name}.txt`, data: text.data }, { name: `${name}/${name}.wav`, data: wav, store: true }]);
        if (!songs.includes(song)) return;  // cleared away meanwhile
        releaseFile(song.ultrastarZip);
        song.ultrastarZip = outputFile(`${name}.zip`, archive);
        Object.assign(document.createElement('a'), { href: urlOf(song.ultrastarZip), download: song.ultrastarZip.name }).click();
    } catch (error) {
        if (!(error instanceof RenderStopped)) song.renderFailure = `The audio could not be rendered: ${error.message}`;
    }
    show(null);
    if (song.renderFailure) showDownloads(song);
}

function nextTask(milliseconds = 0) {
    return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

// Removes every card, releasing its files.
function clearAll() {
    stopSong();
    clearQueue();
    stopRendering();
    for (const song of songs) {
        for (const file of [song.mid, song.kar, song.lrc, song.ultrastar, song.ultrastarZip]) releaseFile(file);
    }
    if (downloadAll.dataset.url) URL.revokeObjectURL(downloadAll.dataset.url);
    delete downloadAll.dataset.url;
    zip = null;
    songs = [];
    Object.assign(counts, { converted: 0, problems: 0, failed: 0, skipped: 0 });
    listPage = 0;
    arrangeList();
    status.textContent = '';
    showSummary();
}

// The name of a song's UltraStar folder and files: its file's name without .zuno, made safe for
// an archive (zip_names.js), as "Download all" names the folder.
function ultrastarNameOf(song) {
    return baseName(safePath(withoutExtension(song.path)));
}

// The name of the folder a song's path is in; empty for none.
function folderNameOf(path) {
    return baseName(path.slice(0, Math.max(path.lastIndexOf('/'), 0)));
}

function baseName(path) {
    return path.slice(path.lastIndexOf('/') + 1);
}

// "song.zuno" gives "song", as the program names its .kar title and its files; ".hidden" stays.
function withoutExtension(name) {
    const slash = name.lastIndexOf('/');
    const dot = name.lastIndexOf('.');
    return dot > slash + 1 ? name.slice(0, dot) : name;
}

// Kept for use offline after this visit (service_worker.js): the page, its module, the code page
// guesser and the sound set. Served from a file (file://), the page simply goes without.
if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('service_worker.js').catch((error) => {
        console.warn(`This page cannot be kept for use offline: ${error.message}`);
    });
}
