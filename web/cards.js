// One song's card: its name, facts, what was wrong with it, its downloads, Play, and its words
// (made when first opened: a collection's page stays short), read in the code page chosen.
import { CODE_PAGES, codePageNamed } from './code_pages.js';
import { bytesOf, linkTo } from './downloads.js';
import { formatDuration } from './song_time.js';
import { lineCount, lineText } from './lyrics.js';
import { focusPlayer, playSong, songPlaying, stopSong } from './karaoke.js';
import { addToQueue } from './queue.js';

// The most lines the words list shows: a song with a million lines would freeze the page.
const LINES_SHOWN = 5000;

let cards = 0;

// song: { path, outcome ('converted' | 'problems' | 'failed'), notices, summary, mid, kar, lrc,
// ultrastar, playMidi, wordsOf(), codePage(), pickCodePage(name), saveUltrastarSong(),
// rendering, renderFailure } where mid, kar, lrc and ultrastar (its UltraStar text) are files
// (downloads.js) once made, playMidi the file its music plays from, wordsOf() gives the words in
// the song's code page (lyrics.js), codePage() that code page's name and the song's guess
// ({ name, beyondAscii, weak } from code_pages.js, null while unknown), pickCodePage reads the
// words in another, saveUltrastarSong() renders its audio and saves its UltraStar song, rendering
// is how far that is (null: not rendering, 0 to 1: the audio, 'zip': the zip) and renderFailure
// why it failed, if it did.
export function makeCard(song) {
    const card = element('li', { className: `song ${song.outcome}` });
    song.card = card;
    const id = `song-${++cards}`;
    card.append(element('h2', { id, textContent: song.path }));
    card.setAttribute('aria-labelledby', id);

    const { summary, notices } = song;
    if (summary) {
        const facts = element('dl', { className: 'facts' });
        facts.append(fact('Length', formatDuration(summary.seconds)), fact('Notes', String(summary.notes)),
            fact('Lyric lines', String(summary.lines)));
        card.append(facts);
    }
    const outcome = {
        converted: 'Converted.',
        problems: 'Converted, with problems in the song file:',
        failed: 'Not converted:',
    }[song.outcome];
    card.append(element('p', { className: 'outcome', textContent: outcome }));
    const list = element('ul', { className: 'notices' });
    for (const notice of notices) list.append(element('li', { className: notice.level, textContent: notice.text }));
    list.hidden = notices.length === 0;
    card.append(list);
    if (summary?.words.bytes.length > 0) {
        card.append(codePageChoice(song));
        showCodePage(song);
    }
    if (song.mid) {
        card.append(element('p', { className: 'downloads' }));
        showDownloads(song);
    }
    if (summary) {
        card.append(playerControls(song));
        if (summary.lines > 0) card.append(words(song));
    }
    return card;
}

// The song's download links, as its files are now, and what its words' code page made of them:
// the words' notices, and a word for a song that has no words and so no .lrc or UltraStar file.
export function showDownloads(song) {
    const downloads = song.card?.querySelector('.downloads');
    if (!downloads) return;
    const links = [song.mid, song.kar, song.lrc, song.ultrastar].filter(Boolean).map((file) => {
        const extension = file.name.slice(file.name.lastIndexOf('.'));
        const type = extension === '.txt' ? 'UltraStar .txt' : extension;
        const link = Object.assign(linkTo(file), { className: 'button', textContent: `Download ${type}` });
        // The name a screen reader says starts with the words shown (speech input finds the link
        // by them), then says which file.
        link.setAttribute('aria-label', `Download ${type}: ${file.name}`);
        return link;
    });
    if (song.ultrastar) {
        const button = element('button', { type: 'button', className: 'button ultrastar-song' });
        button.addEventListener('click', () => song.saveUltrastarSong());
        links.push(button);
    }
    if (song.renderFailure) links.push(element('span', { className: 'render-failure', textContent: song.renderFailure }));
    if (song.lrcMade && !song.lrc) {
        links.push(element('span', { className: 'no-lrc', textContent: 'No words, so no .lrc file and no UltraStar song.' }));
    }
    downloads.replaceChildren(...links);
    showRendering(song);
    const list = song.card.querySelector('.notices');
    list.querySelectorAll('.words-notice').forEach((item) => item.remove());
    for (const notice of song.wordsNotices ?? []) {
        list.append(element('li', { className: `${notice.level} words-notice`, textContent: notice.text }));
    }
    list.hidden = list.children.length === 0;
}

// The UltraStar song's button as its rendering is now: its name says what it does, or how far
// its audio is.
export function showRendering(song) {
    const button = song.card?.querySelector('.ultrastar-song');
    if (!button) return;
    const rendering = song.rendering ?? null;
    if (rendering === null) button.textContent = 'Download UltraStar song (.zip)';
    else if (rendering === 'zip') button.textContent = 'Making the zip file…';
    else button.textContent = `Rendering the audio: ${Math.floor(rendering * 100)} %`;
    button.setAttribute('aria-busy', String(rendering !== null));
}

// The card's own menu of code pages. It holds the song's code page alone until someone reaches for
// it: a collection's thousands of cards do not each hold every code page's entry.
function codePageChoice(song) {
    const choice = element('p', { className: 'code-page' });
    const menu = element('select', { id: `code-page-${cards}` });
    const label = element('label', { htmlFor: menu.id, textContent: 'Lyrics encoding ' });
    const doubt = element('span', { className: 'doubt' });
    choice.append(label, menu, doubt);
    const fill = () => {
        if (menu.options.length > 1) return;
        const { name, guess } = song.codePage();
        menu.replaceChildren(...CODE_PAGES.map((page) => new Option(optionText(page, guess), page.name)));
        menu.value = name;
    };
    for (const reach of ['focus', 'pointerdown', 'keydown']) menu.addEventListener(reach, fill);
    menu.addEventListener('change', () => song.pickCodePage(menu.value));
    return choice;
}

function optionText(page, guess) {
    return page.name === guess?.name ? `${page.label} (guess)` : page.label;
}

// The card's code page as the song has it now, its guess marked, and a word of doubt for a guess
// made from a few letters (as the program says "too few to be sure").
export function showCodePage(song) {
    const menu = song.card?.querySelector('.code-page select');
    if (!menu) return;
    const { name, guess } = song.codePage();
    if (menu.options.length > 1) {
        for (const option of menu.options) option.textContent = optionText(codePageNamed(option.value), guess);
    } else {
        menu.replaceChildren(new Option(optionText(codePageNamed(name), guess), name));
    }
    menu.value = name;
    const doubt = song.card.querySelector('.code-page .doubt');
    doubt.textContent = guess?.weak
        ? ` Guessed from ${guess.beyondAscii} ${guess.beyondAscii === 1 ? 'byte' : 'bytes'} beyond ASCII: too few to be sure.`
        : '';
}

// Shows the song's words again, in the code page chosen now, where they are shown.
export function showWords(song) {
    const details = song.card?.querySelector('details.words');
    details?.querySelector('.lyrics')?.remove();
    if (details?.open) fillWords(details, song);
    song.card?.querySelector('.player')?.refreshLine?.();
}

// Play / Stop, Add to queue, and the line being sung shown beside it (and marked in the words,
// when open). song.play() starts the song now, as Play does (the queue starts songs with it).
// While the song is open in the player, "Go to the player" comes just before Stop: from the card,
// one Shift+Tab and Enter take the keyboard back to the player's controls, not a walk back over
// every card and control before it.
function playerControls(song) {
    const controls = element('p', { className: 'player' });
    const toPlayer = element('a', { href: '#player', className: 'button secondary to-player', textContent: 'Go to the player', hidden: true });
    const button = element('button', { type: 'button', className: 'button', textContent: 'Play' });
    const queue = element('button', { type: 'button', className: 'button secondary', textContent: 'Add to queue' });
    const now = element('span', { className: 'now' });
    controls.append(toPlayer, button, queue, now);
    toPlayer.addEventListener('click', (event) => {
        event.preventDefault();
        focusPlayer();
    });
    const lines = () => controls.parentElement?.querySelectorAll('.lyrics p') ?? [];
    let current = -1;
    const showLine = (index) => {
        lines()[current]?.classList.remove('current');
        lines()[index]?.classList.add('current');
        now.textContent = index >= 0 ? lineText(song.wordsOf(), index) : '';
        current = index;
    };
    controls.refreshLine = () => showLine(current);
    let loading = false;
    song.play = async () => {
        if (loading) return;
        // "Stop" once it plays: the synthesizer and its sounds load on the first play.
        loading = true;
        button.textContent = 'Loading…';
        try {
            const midi = await bytesOf(song.playMidi);
            await playSong({
                card: controls,
                name: song.path,
                midi,
                summary: song.summary,
                words: song.wordsOf,
                onLine: showLine,
                onEnd: () => {
                    button.textContent = 'Play';
                    toPlayer.hidden = true;
                },
            });
            if (songPlaying()?.card === controls) {
                button.textContent = 'Stop';
                toPlayer.hidden = false;
            }
        } catch (error) {
            button.textContent = 'Play';
            now.textContent = `This browser cannot play it: ${error.message}`;
        } finally {
            loading = false;
        }
    };
    button.addEventListener('click', () => {
        if (songPlaying()?.card === controls) stopSong();
        else song.play();
    });
    queue.addEventListener('click', () => addToQueue(song));
    return controls;
}

function words(song) {
    const details = element('details', { className: 'words' });
    details.append(element('summary', { textContent: 'Lyrics' }));
    details.addEventListener('toggle', () => {
        if (!details.open || details.querySelector('.lyrics')) return;
        fillWords(details, song);
    });
    return details;
}

function fillWords(details, song) {
    const lyrics = song.wordsOf();
    const list = element('div', { className: 'lyrics' });
    const count = lineCount(lyrics);
    for (let line = 0; line < Math.min(count, LINES_SHOWN); ++line) list.append(element('p', { textContent: lineText(lyrics, line) }));
    if (count > LINES_SHOWN) list.append(element('p', { className: 'more', textContent: `… and ${count - LINES_SHOWN} more lines.` }));
    details.append(list);
}

function fact(term, value) {
    const pair = element('div');
    pair.append(element('dt', { textContent: term }), element('dd', { textContent: value }));
    return pair;
}

export function element(tag, properties = {}) {
    return Object.assign(document.createElement(tag), properties);
}
