// The page: songs chosen or dropped are converted at once, each shown with what it holds and
// what was wrong with it, and offered for download as .mid and .kar files.
import { loadConverter } from './converter.js';
import { formatDuration, summariseMidi, ticksToSeconds } from './midi_summary.js';
import { play } from './player.js';
import { makeZip } from './zip.js';

const input = document.getElementById('songs');
const status = document.getElementById('status');
const results = document.getElementById('results');
const all = document.getElementById('all');
const downloadAll = document.getElementById('download-all');

// The files of every converted song, for "download all": [{ name, bytes }].
const converted = [];
const converter = loadConverter();

input.addEventListener('change', () => {
    convertFiles([...input.files]).finally(() => {
        input.value = '';  // the same file chosen again converts again
    });
});

// Dropping files anywhere on the page.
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
document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    convertFiles([...(event.dataTransfer?.files ?? [])]);
});

async function convertFiles(files) {
    if (files.length === 0) return;
    let convert;
    try {
        convert = await converter;
    } catch (error) {
        status.textContent = `The converter could not be loaded: ${error.message}`;
        return;
    }
    for (const file of files) {
        status.textContent = `Converting ${file.name}…`;
        let song;
        try {
            song = new Uint8Array(await file.arrayBuffer());
        } catch (error) {
            showSong(file.name, null, [{ level: 'stop', text: `The file could not be read: ${error.message}` }]);
            continue;
        }
        const base = withoutExtension(file.name);
        const plain = convert(song);
        // The same song for karaoke players: the words as syllables, with the title.
        const karaoke = plain.midi ? convert(song, { karaoke: true, title: base }).midi : null;
        const outputs = plain.midi
            ? [{ name: `${base}.mid`, bytes: plain.midi }, ...(karaoke ? [{ name: `${base}.kar`, bytes: karaoke }] : [])]
            : [];
        showSong(file.name, outputs, plain.notices);
        converted.push(...outputs);
    }
    const count = results.children.length;
    status.textContent = `${count} ${count === 1 ? 'song' : 'songs'} on this page.`;
    updateDownloadAll();
}

// Adds one song's card: name, facts, what was wrong, downloads, words.
function showSong(name, files, notices) {
    const card = element('li', { className: 'song' });
    const id = `song-${results.children.length + 1}`;
    card.append(element('h2', { id, textContent: name }));
    card.setAttribute('aria-labelledby', id);

    const midi = files?.[0]?.bytes;
    let summary = null;
    if (midi) {
        summary = summariseMidi(midi);
        const facts = element('dl', { className: 'facts' });
        facts.append(fact('Length', formatDuration(summary.seconds)), fact('Notes', String(summary.notes)),
            fact('Lyric lines', String(summary.lyricLines.length)));
        card.append(facts);
    }

    const made = files?.length > 0;
    if (!made && notices.length === 0) notices = [{ level: 'stop', text: 'No MIDI file was made.' }];
    const outcome = !made ? 'Not converted:' : notices.length > 0 ? 'Converted, with problems in the song file:' : 'Converted.';
    card.append(element('p', { className: 'outcome', textContent: outcome }));
    if (notices.length > 0) {
        const list = element('ul', { className: 'notices' });
        for (const notice of notices) list.append(element('li', { className: notice.level, textContent: notice.text }));
        card.append(list);
    }

    if (made) {
        const links = element('p', { className: 'downloads' });
        for (const file of files) {
            const type = file.name.slice(file.name.lastIndexOf('.'));
            const link = element('a', {
                className: 'button',
                href: URL.createObjectURL(new Blob([file.bytes], { type: 'audio/midi' })),
                download: file.name,
                textContent: `Download ${type}`,
            });
            link.setAttribute('aria-label', `Download ${file.name}`);
            links.append(link);
        }
        card.append(links);
    }

    if (summary) {
        const lines = summary.lyricLines.map((line) => element('p', { textContent: line }));
        card.append(playerControls(midi, summary, lines));
        if (lines.length > 0) {
            const words = element('details', { open: true });
            words.append(element('summary', { textContent: 'Lyrics' }), element('div', { className: 'lyrics' }));
            words.lastChild.append(...lines);
            card.append(words);
        }
    }
    results.append(card);
}

// A Play / Stop button, and the line being sung shown beside it and marked in the words.
function playerControls(midi, summary, lines) {
    const controls = element('p', { className: 'player' });
    const button = element('button', { type: 'button', className: 'button', textContent: 'Play' });
    const now = element('span', { className: 'now' });
    controls.append(button, now);
    let stop = null;
    let loading = false;
    let current = -1;
    const showLine = (index) => {
        if (index === current) return;
        lines[current]?.classList.remove('current');
        lines[index]?.classList.add('current');
        now.textContent = summary.lyricLines[index] ?? '';
        current = index;
    };
    button.addEventListener('click', async () => {
        if (stop) {
            stop();
            return;
        }
        if (loading) return;
        loading = true;
        button.textContent = 'Loading…';
        try {
            stop = await play(midi, {
                onTime: (seconds) => showLine(summary.lineTicks.findLastIndex((tick) => ticksToSeconds(tick) <= seconds)),
                onEnd: () => {
                    stop = null;
                    button.textContent = 'Play';
                    showLine(-1);
                },
            });
            button.textContent = 'Stop';
        } catch (error) {
            button.textContent = 'Play';
            now.textContent = `This browser cannot play it: ${error.message}`;
        } finally {
            loading = false;
        }
    });
    return controls;
}

function updateDownloadAll() {
    const songs = results.querySelectorAll('.downloads').length;
    all.hidden = songs < 2;
    if (all.hidden) return;
    if (downloadAll.href) URL.revokeObjectURL(downloadAll.href);
    downloadAll.href = URL.createObjectURL(new Blob([makeZip(uniqueNames(converted))], { type: 'application/zip' }));
    downloadAll.textContent = `Download all ${songs} songs (.zip)`;
}

// Two songs of the same name get "name (2).mid" and so on in the archive.
function uniqueNames(files) {
    const seen = new Map();
    return files.map(({ name, bytes }) => {
        const times = (seen.get(name) ?? 0) + 1;
        seen.set(name, times);
        if (times === 1) return { name, bytes };
        const dot = name.lastIndexOf('.');
        return { name: `${name.slice(0, dot)} (${times})${name.slice(dot)}`, bytes };
    });
}

// "song.zuno" gives "song", as the program names its .kar title and its files; ".hidden" stays.
function withoutExtension(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
}

function fact(term, value) {
    const pair = element('div');
    pair.append(element('dt', { textContent: term }), element('dd', { textContent: value }));
    return pair;
}

function element(tag, properties = {}) {
    return Object.assign(document.createElement(tag), properties);
}
