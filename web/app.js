// The page: songs chosen or dropped (files or whole folders) are converted in a worker, each
// shown on a card with what it holds and what was wrong with it, offered as .mid and .kar files,
// and counted in a summary that can show only the songs that need attention.
import { makeCard, addDownload } from './cards.js';
import { stopSong } from './karaoke.js';
import { Conversions } from './conversions.js';
import { fromDrop, fromInput } from './files.js';
import { makeZip } from './zip.js';
import { ArchiveNames } from './zip_names.js';

const fileInput = document.getElementById('songs');
const folderInput = document.getElementById('folder');
const status = document.getElementById('status');
const progress = document.getElementById('progress');
const summary = document.getElementById('summary');
const attention = document.getElementById('attention');
const results = document.getElementById('results');
const all = document.getElementById('all');
const downloadAll = document.getElementById('download-all');
const clear = document.getElementById('clear');

// Every song on the page, in the order of its card.
let songs = [];
const counts = { converted: 0, problems: 0, failed: 0, skipped: 0 };
// This run of conversions: songs given (N), songs done (n), .kar files still to make.
const run = { given: 0, done: 0, karaokePending: 0 };
let zip = null;  // { url, songs } of the archive last made, until a song comes or goes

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

attention.addEventListener('change', () => results.classList.toggle('attention-only', attention.checked));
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
    const converted = (await Promise.all(made)).filter((song) => song?.mid);
    run.karaokePending += converted.length;
    await Promise.all(converted.map(addKaraoke));
    if (run.done === run.given && run.karaokePending === 0) finishRun();
}

async function convertOne({ file, path }) {
    const song = { path, name: baseName(path), outcome: 'failed', notices: [], summary: null, mid: null, kar: null };
    const answer = await conversions.convert({ file, path, karaoke: false, title: '' });
    ++run.done;
    song.notices = answer.notices;
    if (answer.midi) {
        song.summary = answer.summary;
        song.mid = outputFile(`${withoutExtension(song.name)}.mid`, answer.midi, answer.crc);
        song.file = file;
        song.outcome = song.notices.length > 0 ? 'problems' : 'converted';
    } else if (song.notices.length === 0) {
        song.notices = [{ level: 'stop', text: 'No MIDI file was made.' }];
    }
    ++counts[song.outcome];
    song.card = makeCard(song);
    songs.push(song);
    zip = null;
    shown.push(song.card);
    render ??= setTimeout(showCards, RENDER_EVERY_MS);
    return song;
}

// The same song for karaoke players: the words as syllables, with the title.
async function addKaraoke(song) {
    const answer = await conversions.convert({ file: song.file, path: song.path, karaoke: true, title: withoutExtension(song.name) });
    --run.karaokePending;
    song.file = null;
    if (!answer.midi || !songs.includes(song)) return;
    song.kar = outputFile(`${withoutExtension(song.name)}.kar`, answer.midi, answer.crc);
    addDownload(song.card, song.kar);
    zip = null;
}

function outputFile(name, blob, crc) {
    return { name, blob, crc, url: URL.createObjectURL(blob) };
}

// Cards are shown in groups, at most every RENDER_EVERY_MS: a collection's hundreds of songs do
// not each make the page lay itself out again.
const RENDER_EVERY_MS = 50;
const shown = [];
let render = null;

function showCards() {
    clearTimeout(render);
    render = null;
    results.append(...shown.splice(0));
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
    const withFiles = songs.filter((song) => song.mid).length;
    all.hidden = withFiles < 2;
    downloadAll.textContent = `Download all ${withFiles} songs (.zip)`;
    clear.hidden = songs.length === 0;
    clear.disabled = document.body.dataset.busy !== undefined;  // the songs converting would come back
}

// "Download all": the archive is made when asked for, once the .kar files are ready, and kept
// until a song is added or removed.
async function saveAll() {
    if (run.karaokePending > 0) {
        downloadAll.disabled = true;
        status.textContent = 'Preparing the zip file…';
        while (run.karaokePending > 0) await new Promise((resolve) => setTimeout(resolve, 100));
        downloadAll.disabled = false;
        status.textContent = `${songs.length} songs on this page.`;
    }
    if (!zip) {
        if (downloadAll.dataset.url) URL.revokeObjectURL(downloadAll.dataset.url);
        const names = new ArchiveNames();
        const files = [];
        for (const song of songs.filter((item) => item.mid)) {
            const made = [song.mid, song.kar].filter(Boolean);
            const stem = names.claim(withoutExtension(song.path), made.map((file) => file.name.slice(file.name.lastIndexOf('.'))));
            for (const file of made) files.push({ name: stem + file.name.slice(file.name.lastIndexOf('.')), blob: file.blob, crc: file.crc });
        }
        zip = { url: URL.createObjectURL(makeZip(files)) };
        downloadAll.dataset.url = zip.url;
    }
    const link = Object.assign(document.createElement('a'), { href: zip.url, download: 'meldrix-songs.zip' });
    link.click();
}

// Removes every card, releasing its files.
function clearAll() {
    stopSong();
    for (const song of songs) {
        for (const file of [song.mid, song.kar]) if (file) URL.revokeObjectURL(file.url);
    }
    if (downloadAll.dataset.url) URL.revokeObjectURL(downloadAll.dataset.url);
    delete downloadAll.dataset.url;
    zip = null;
    songs = [];
    Object.assign(counts, { converted: 0, problems: 0, failed: 0, skipped: 0 });
    results.replaceChildren();
    status.textContent = '';
    showSummary();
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
