// The karaoke player: the song playing, its current line large with the next beneath it, the
// syllable being sung marked as it is sung; pause, a progress bar that seeks, tempo, key and full
// screen. The keyboard works anywhere on the page while a song is open: Space plays and pauses,
// the arrow keys move 5 s, F goes full screen.
import { formatDuration } from './song_time.js';
import { lineAt, lineCount, syllables } from './lyrics.js';
import { Playing } from './player.js';

const STEP_SECONDS = 5;

const panel = document.getElementById('player');
const title = document.getElementById('playing-title');
const lineNow = document.getElementById('line-now');
const lineNext = document.getElementById('line-next');
const playPause = document.getElementById('play-pause');
const seek = document.getElementById('seek');
const elapsed = document.getElementById('elapsed');
const total = document.getElementById('total');
const tempo = document.getElementById('tempo');
const tempoValue = document.getElementById('tempo-value');
const key = document.getElementById('key');
const keyValue = document.getElementById('key-value');
const fullScreen = document.getElementById('full-screen');
const close = document.getElementById('close-player');

let playing = null;  // the Playing, once started
let song = null;     // { name, midi, summary, onLine, onEnd }
let shownLine = null;
let reportedLine = -1;  // the line the song's card was last told of
let shownSyllable = -1;
let timer = 0;
let seeking = false;  // the progress bar is being dragged: it shows where, not the time
let opener = null;    // what had the focus when the song was opened, given it back when it stops

// Opens the player on a song and plays it. song: { name, midi (Uint8Array), summary, words(),
// onLine(line), onEnd() }; words() gives its words in the code page chosen now (lyrics.js), onLine
// is told the line being sung (-1 for none), onEnd once it stops.
export async function playSong(next) {
    stopSong();
    song = next;
    opener = document.activeElement;
    panel.hidden = false;
    title.textContent = song.name;
    total.textContent = formatDuration(song.summary.seconds);
    seek.max = String(song.summary.seconds);
    seek.value = '0';
    shownLine = null;
    reportedLine = -1;
    shownSyllable = -1;
    showTime(0);
    playPause.textContent = 'Pause';
    playPause.disabled = true;
    const mine = song;
    try {
        const started = await Playing.start(song.midi, {
            duration: song.summary.seconds,
            rate: Number(tempo.value) / 100,
            key: Number(key.value),
            onEnd: () => {
                if (song === mine) stopSong();
            },
        });
        if (song !== mine) return;
        playing = started;
        playPause.disabled = false;
        // The keyboard goes on in the player: the next Space pauses, rather than pressing the
        // card's button again (now "Stop").
        if (panel.contains(document.activeElement) || document.activeElement === opener) playPause.focus();
        timer = setInterval(() => showTime(playing.time), 50);
    } catch (error) {
        if (song !== mine) return;
        lineNow.textContent = `This browser cannot play it: ${error.message}`;
        lineNext.textContent = '';
        throw error;
    }
}

// Stops the song playing, if any, and tells its card.
export function stopSong() {
    clearInterval(timer);
    const ended = song;
    const wasPlaying = playing;
    song = null;
    playing = null;
    wasPlaying?.stop();
    if (ended) {
        ended.onLine?.(-1);
        ended.onEnd?.();
    }
    if (document.fullscreenElement === panel) document.exitFullscreen().catch(() => {});
    const focusInPlayer = panel.contains(document.activeElement);
    panel.hidden = true;
    if (focusInPlayer && opener?.isConnected) opener.focus();
    opener = null;
}

// Shows the song's words again, in the code page chosen now.
export function redrawKaraoke() {
    if (!song) return;
    shownLine = null;
    shownSyllable = -1;
    showTime(playing ? playing.time : Number(seek.value));
}

export function songPlaying() {
    return song;
}

// The seconds gone, whole: 2.9 s is still 0:02, as players count.
function formatElapsed(seconds) {
    return formatDuration(Math.floor(seconds));
}

function togglePause() {
    if (!playing) return;
    if (playing.paused) playing.resume();
    else playing.pause();
    playPause.textContent = playing.paused ? 'Play' : 'Pause';
    showTime(playing.time);
}

function seekTo(seconds) {
    if (!playing) return;
    playing.seek(seconds);
    showTime(playing.time);
}

function showTime(seconds) {
    if (!seeking) seek.value = String(seconds);
    elapsed.textContent = formatElapsed(seconds);
    // What a screen reader says of the bar: "0:12 of 0:46", not the seconds as a number.
    seek.setAttribute('aria-valuetext', `${formatElapsed(seconds)} of ${formatDuration(song.summary.seconds)}`);
    showWords(seconds / song.summary.secondsPerTick);
}

// The line sung at `tick` large, the next beneath; its syllables up to the one being sung marked.
function showWords(tick) {
    const lyrics = song.words();
    const count = lineCount(lyrics);
    if (count === 0) {
        if (shownLine === null) {
            lineNow.textContent = 'This song has no words: only its music plays.';
            lineNext.textContent = '';
            panel.classList.add('no-words');
            shownLine = -1;
        }
        return;
    }
    panel.classList.remove('no-words');
    const line = lineAt(lyrics, tick);
    const shown = Math.max(line, 0);  // before the first line starts, it is shown, unsung
    if (shown !== shownLine) {
        lineNow.replaceChildren(...syllables(lyrics, shown).map(({ text, tick: at }) => {
            const span = document.createElement('span');
            span.textContent = text;
            span.dataset.tick = String(at);
            return span;
        }));
        lineNext.textContent = shown + 1 < count ? lyrics.text.slice(lyrics.lineStarts[shown + 1], lyrics.lineEnds[shown + 1]) : '';
        shownLine = shown;
        shownSyllable = -1;
    }
    if (line !== reportedLine) {
        reportedLine = line;
        song.onLine?.(line);
    }
    const spans = lineNow.children;
    let sung = -1;
    if (line >= 0) while (sung + 1 < spans.length && Number(spans[sung + 1].dataset.tick) <= tick) ++sung;
    if (sung === shownSyllable) return;
    for (let index = 0; index < spans.length; ++index) {
        spans[index].className = index < sung ? 'sung' : index === sung ? 'singing' : '';
    }
    shownSyllable = sung;
}

playPause.addEventListener('click', togglePause);
close.addEventListener('click', stopSong);
seek.addEventListener('input', () => {
    seeking = true;
    elapsed.textContent = formatElapsed(Number(seek.value));
});
seek.addEventListener('change', () => {
    seeking = false;
    seekTo(Number(seek.value));
});
tempo.addEventListener('input', () => {
    tempoValue.textContent = `${tempo.value} %`;
    if (playing) playing.rate = Number(tempo.value) / 100;
});
key.addEventListener('input', () => {
    const semitones = Number(key.value);
    keyValue.textContent = semitones > 0 ? `+${semitones}` : String(semitones);
    if (playing) playing.key = semitones;
});
fullScreen.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else panel.requestFullscreen().catch(() => {});
});

// The bar's arrow keys move as the page's do, 5 s, not a tenth of a second.
seek.addEventListener('keydown', (event) => {
    if (!song || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
    seekTo(playing ? playing.time + (event.key === 'ArrowRight' ? STEP_SECONDS : -STEP_SECONDS) : 0);
    event.preventDefault();
});

document.addEventListener('keydown', (event) => {
    if (!song || event.altKey || event.ctrlKey || event.metaKey) return;
    // Keys typed into a control are the control's.
    const target = event.target;
    if (target instanceof HTMLInputElement || target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return;
    if (event.key === ' ' && !(target instanceof HTMLButtonElement || target instanceof HTMLAnchorElement)) {
        togglePause();
    } else if (event.key === 'ArrowLeft') {
        seekTo(playing ? playing.time - STEP_SECONDS : 0);
    } else if (event.key === 'ArrowRight') {
        seekTo(playing ? playing.time + STEP_SECONDS : 0);
    } else if (event.key === 'f' || event.key === 'F') {
        fullScreen.click();
    } else {
        return;
    }
    event.preventDefault();
});
