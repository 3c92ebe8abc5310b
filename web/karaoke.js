// The karaoke player: the song playing, its current line large with the next beneath it, the
// syllable being sung filled as it is sung; pause, a progress bar that seeks, tempo, key, the
// melody's level (each kept for the song), the volume, the colours and the words' size (for every
// song), full screen, and a second screen for the audience; at a
// song's end, the queue's next song after a few seconds' count. The keyboard works
// anywhere on the page while a song is open: Space plays and pauses, the arrow keys move 5 s, F
// goes full screen.
import { formatDuration } from './song_time.js';
import { AUDIENCE_CHANNEL } from './audience_channel.js';
import { FittedLine } from './line_fit.js';
import { lineAt, lineCount, lineTick, syllables } from './lyrics.js';
import { Playing } from './player.js';
import { onQueueChange, putBackFirst, queuedSongs, takeNext } from './queue.js';
import { offerControls, offerNext, songPaused, songPlaying as tellPlaying, songStopped } from './session.js';
import { keepSongSettings, keepView, keepVolume, songSettings, viewSetting, volumeSetting } from './song_settings.js';

const STEP_SECONDS = 5;
// How often the view follows the song: often enough that a syllable fills smoothly.
const SHOW_EVERY_MS = 20;

const panel = document.getElementById('player');
const title = document.getElementById('playing-title');
const lineNow = document.getElementById('line-now');
const lineNext = document.getElementById('line-next');
const countdown = document.getElementById('countdown');
const playPause = document.getElementById('play-pause');
const seek = document.getElementById('seek');
const elapsed = document.getElementById('elapsed');
const total = document.getElementById('total');
const tempo = document.getElementById('tempo');
const tempoValue = document.getElementById('tempo-value');
const key = document.getElementById('key');
const keyValue = document.getElementById('key-value');
const melody = document.getElementById('melody');
const melodyValue = document.getElementById('melody-value');
const volume = document.getElementById('volume');
const volumeValue = document.getElementById('volume-value');
const theme = document.getElementById('theme');
const wordsSize = document.getElementById('words-size');
const audienceScreen = document.getElementById('audience-screen');
const fullScreen = document.getElementById('full-screen');
const close = document.getElementById('close-player');
const upNext = document.getElementById('up-next');
const nextSong = document.getElementById('next-song');
const fitted = new FittedLine(lineNow, () => document.fullscreenElement === panel);

let playing = null;  // the Playing, once started
let song = null;     // { name, midi, summary, onLine, onEnd }
let shownLine = null;
let reportedLine = -1;  // the line the song's card was last told of
let shownSyllable = -1;
let timer = 0;
let seeking = false;  // the progress bar is being dragged: it shows where, not the time
let opener = null;    // what had the focus when the song was opened, given it back when it stops
let between = null;   // { song, left, timer }: the queue's next song, counted down to

// Opens the player on a song and plays it. song: { name, midi (Uint8Array), summary, words(),
// onLine(line), onEnd() }; words() gives its words in the code page chosen now (lyrics.js), onLine
// is told the line being sung (-1 for none), onEnd once it stops. A song before it stops; the
// view stays open (and full screen) from one to the next.
export async function playSong(next) {
    if (between) {
        putBackFirst(between.song);  // another song came first: the one counted down to waits
        endBetween();
    }
    endSong();
    song = next;
    if (!panel.contains(document.activeElement)) opener = document.activeElement;
    panel.hidden = false;
    title.textContent = song.name;
    total.textContent = formatDuration(song.summary.seconds);
    seek.max = String(song.summary.seconds);
    seek.value = '0';
    shownLine = null;
    reportedLine = -1;
    shownSyllable = -1;
    countdown.textContent = '';
    showTime(0);
    playPause.textContent = 'Pause';
    playPause.disabled = true;
    showSettings(songSettings(song.summary.contentKey), song.summary.melodyChannel >= 0);
    const mine = song;
    try {
        const started = await Playing.start(song.midi, {
            duration: song.summary.seconds,
            rate: Number(tempo.value) / 100,
            key: Number(key.value),
            volume: Number(volume.value) / 100,
            melody: { channel: song.summary.melodyChannel, level: Number(melody.value) / 100 },
            onEnd: () => {
                if (song === mine) songEnded();
            },
        });
        if (song !== mine) return;
        playing = started;
        playPause.disabled = false;
        tellPlaying(song.name);
        // The keyboard goes on in the player: the next Space pauses, rather than pressing the
        // card's button again (now "Stop").
        if (panel.contains(document.activeElement) || document.activeElement === opener) playPause.focus();
        timer = setInterval(() => showTime(playing.time), SHOW_EVERY_MS);
    } catch (error) {
        if (song !== mine) return;
        lineNow.textContent = `This browser cannot play it: ${error.message}`;
        lineNext.textContent = '';
        throw error;
    }
}

// Stops the song playing, if any, and tells its card; the view closes. A song the queue was
// counting down to goes back first in the queue.
export function stopSong() {
    if (between) {
        putBackFirst(between.song);
        endBetween();
    }
    endSong();
    songStopped();
    if (document.fullscreenElement === panel) document.exitFullscreen().catch(() => {});
    const focusInPlayer = panel.contains(document.activeElement);
    panel.hidden = true;
    if (focusInPlayer && opener?.isConnected) opener.focus();
    opener = null;
    tellAudience();
}

// The song playing stopped and its card told; the view stays as it is.
function endSong() {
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
}

// A song played to its end: the queue's next one after NEXT_SONG_SECONDS, the view kept open (and
// full screen); without one, the view closes.
const NEXT_SONG_SECONDS = 5;

function songEnded() {
    const next = takeNext();
    if (!next) {
        stopSong();
        return;
    }
    endSong();
    if (document.activeElement === playPause) nextSong.focus();  // the keyboard stays in the view
    between = { song: next, left: NEXT_SONG_SECONDS, timer: setInterval(countDown, 1000) };
    panel.classList.add('between-songs');
    panel.classList.remove('no-words');
    title.textContent = 'Next in the queue';
    lineNow.style.fontSize = '';
    lineNow.textContent = next.path;
    countdown.textContent = '';
    playPause.textContent = 'Pause';
    playPause.disabled = true;
    seek.value = '0';
    seek.removeAttribute('aria-valuetext');
    elapsed.textContent = formatDuration(0);
    total.textContent = formatDuration(next.summary.seconds);
    showBetween();
    showQueued();
}

function countDown() {
    if (--between.left <= 0) playNext();
    else showBetween();
}

function showBetween() {
    lineNext.textContent = `Starts in ${between.left} s`;
    tellAudience();
}

function endBetween() {
    clearInterval(between.timer);
    between = null;
    panel.classList.remove('between-songs');
    showQueued();
}

// The next song now: the one counted down to, or the queue's next one (the song playing stops).
export function playNext() {
    let next;
    if (between) {
        next = between.song;
        endBetween();
    } else {
        next = takeNext();
    }
    return next?.play();
}

// What comes next, shown under the song's name; "Next song" while there is one.
function showQueued() {
    const [first] = queuedSongs();
    upNext.textContent = first && !between ? `Next: ${first.path}` : '';
    nextSong.hidden = !first && !between;
    offerNext(nextSong.hidden ? null : playNext);
}
onQueueChange(showQueued);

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

// The keyboard in the player: on Pause, or on the first control that takes it (Pause waits while
// a song loads, or between songs).
export function focusPlayer() {
    if (panel.hidden) return;
    const controls = [playPause, nextSong, seek, close];
    controls.find((control) => !control.hidden && !control.disabled)?.focus();
}

// The seconds gone, whole: 2.9 s is still 0:02, as players count.
function formatElapsed(seconds) {
    return formatDuration(Math.floor(seconds));
}

function togglePause() {
    if (!playing) return;
    if (playing.paused) {
        playing.resume();
        tellPlaying(song.name);
    } else {
        playing.pause();
        songPaused();
    }
    playPause.textContent = playing.paused ? 'Play' : 'Pause';
    showTime(playing.time);
}
// The lock screen's and the media keys' play and pause.
offerControls({
    play: () => playing?.paused && togglePause(),
    pause: () => playing && !playing.paused && togglePause(),
});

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
    tellAudience();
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
        fitted.fit();
        lineNext.textContent = shown + 1 < count ? lyrics.text.slice(lyrics.lineStarts[shown + 1], lyrics.lineEnds[shown + 1]) : '';
        shownLine = shown;
        shownSyllable = -1;
    }
    if (line !== reportedLine) {
        reportedLine = line;
        song.onLine?.(line);
    }
    showCountdown(lyrics, line, tick);
    const spans = lineNow.children;
    let sung = -1;
    if (line >= 0) while (sung + 1 < spans.length && Number(spans[sung + 1].dataset.tick) <= tick) ++sung;
    if (sung >= 0) spans[sung].style.setProperty('--wipe', `${(100 * wiped(lyrics, line, spans, sung, tick)).toFixed(1)}%`);
    if (sung === shownSyllable) return;
    for (let index = 0; index < spans.length; ++index) {
        spans[index].className = index < sung ? 'sung' : index === sung ? 'singing' : '';
    }
    fitted.showPart(Math.max(sung, 0));
    shownSyllable = sung;
}

// How much of the syllable being sung is sung at `tick`, 0 to 1: it lasts until the next syllable
// (the next line's first for a line's last), at most WIPE_SECONDS, so a syllable before a pause is
// not drawn out over the pause.
const WIPE_SECONDS = 1;

function wiped(lyrics, line, spans, sung, tick) {
    const start = Number(spans[sung].dataset.tick);
    let end = start + WIPE_SECONDS / song.summary.secondsPerTick;
    if (sung + 1 < spans.length) end = Math.min(end, Number(spans[sung + 1].dataset.tick));
    else if (line + 1 < lineCount(lyrics)) end = Math.min(end, lineTick(lyrics, line + 1));
    return end > start ? Math.min(Math.max((tick - start) / (end - start), 0), 1) : 1;
}

// Before a line that comes after a long gap (an intro, a solo), dots count the singer in: one a
// second over the last COUNTDOWN_SECONDS before it.
const LONG_GAP_SECONDS = 4;
const COUNTDOWN_SECONDS = 3;

function showCountdown(lyrics, line, tick) {
    const next = line + 1;
    let dots = 0;
    if (next < lineCount(lyrics)) {
        const secondsPerTick = song.summary.secondsPerTick;
        // When the line before ends: its last character's time (the song's start for the first).
        const before = line >= 0 ? lyrics.charTicks[Math.max(lyrics.lineStarts[line], lyrics.lineEnds[line] - 1)] : 0;
        const gap = (lineTick(lyrics, next) - before) * secondsPerTick;
        const left = (lineTick(lyrics, next) - tick) * secondsPerTick;
        if (gap >= LONG_GAP_SECONDS && left > 0 && left <= COUNTDOWN_SECONDS) dots = Math.ceil(left);
    }
    const text = '\u25CF'.repeat(dots);
    if (countdown.textContent !== text) countdown.textContent = text;
}

// In full screen the controls fade out when the pointer rests REST_MS (the words alone on the
// screen, the pointer hidden); a move, a touch or a key brings them back.
const REST_MS = 3000;
let restTimer = 0;

function wakeControls() {
    panel.classList.remove('resting');
    clearTimeout(restTimer);
    if (document.fullscreenElement === panel) restTimer = setTimeout(() => panel.classList.add('resting'), REST_MS);
}
for (const type of ['pointermove', 'pointerdown', 'keydown']) document.addEventListener(type, wakeControls, true);
document.addEventListener('fullscreenchange', wakeControls);

// A new width (a turned phone, full screen) fits the line again.
function fitAgain() {
    if (!song) return;
    shownLine = null;
    shownSyllable = -1;
    showTime(playing ? playing.time : Number(seek.value));
}
window.addEventListener('resize', fitAgain);
document.addEventListener('fullscreenchange', fitAgain);

playPause.addEventListener('click', togglePause);
close.addEventListener('click', stopSong);
nextSong.addEventListener('click', playNext);
seek.addEventListener('input', () => {
    seeking = true;
    elapsed.textContent = formatElapsed(Number(seek.value));
});
seek.addEventListener('change', () => {
    seeking = false;
    seekTo(Number(seek.value));
});
// The song's settings in the controls; without a melody found, the melody's level is not offered.
function showSettings(settings, hasMelody) {
    tempo.value = String(settings.tempo);
    key.value = String(settings.key);
    melody.value = String(settings.melody);
    melody.disabled = !hasMelody;
    showValues();
}

function showValues() {
    tempoValue.textContent = `${tempo.value} %`;
    const semitones = Number(key.value);
    keyValue.textContent = semitones > 0 ? `+${semitones}` : String(semitones);
    melodyValue.textContent = melody.disabled ? 'none found' : `${melody.value} %`;
    volumeValue.textContent = `${volume.value} %`;
}

// A control moved: heard at once, and kept for the song (the volume for every song).
function settingChanged() {
    showValues();
    if (playing) {
        playing.rate = Number(tempo.value) / 100;
        playing.key = Number(key.value);
        playing.melodyLevel = Number(melody.value) / 100;
        playing.volume = Number(volume.value) / 100;
    }
    if (song) keepSongSettings(song.summary.contentKey, { tempo: Number(tempo.value), key: Number(key.value), melody: Number(melody.value) });
}
for (const control of [tempo, key, melody]) control.addEventListener('input', settingChanged);
volume.value = String(volumeSetting());
volume.addEventListener('input', () => {
    settingChanged();
    keepVolume(Number(volume.value));
});
showValues();

// The view's colours and the words' size, for every song.
function showView() {
    if (theme.value) panel.dataset.theme = theme.value;
    else delete panel.dataset.theme;
    panel.style.setProperty('--words-scale', wordsSize.value);
    if (song) redrawKaraoke();  // the line fitted again at its new size
    tellAudience();
}

// The audience's screen (audience.html, a window of its own for a second display): told what the
// view shows whenever that changes, and again when a screen just opened asks.
const audience = 'BroadcastChannel' in window ? new BroadcastChannel(AUDIENCE_CHANNEL) : null;
let toldAudience = '';

function tellAudience({ again = false } = {}) {
    if (!audience) return;
    const spans = [...lineNow.children];
    const singing = spans.findIndex((span) => span.classList.contains('singing'));
    const view = {
        open: !panel.hidden,
        // A line of text that is no song's words (the next song's name between songs) as sung.
        syllables: spans.length > 0 ? spans.map((span) => span.textContent) : [lineNow.textContent],
        sung: spans.length > 0 ? singing : 1,
        wipe: singing >= 0 ? spans[singing].style.getPropertyValue('--wipe') : '0%',
        next: lineNext.textContent,
        dots: countdown.textContent,
        theme: theme.value,
        size: wordsSize.value,
    };
    const told = JSON.stringify(view);
    if (told === toldAudience && !again) return;
    toldAudience = told;
    audience.postMessage({ view });
}
if (audience) {
    audience.onmessage = ({ data }) => {
        if (data.hello) tellAudience({ again: true });
    };
}
audienceScreen.addEventListener('click', () => {
    window.open('audience.html', 'meldrix-audience', 'popup,width=960,height=540');
});
const keptView = viewSetting([...theme.options].map((option) => option.value), [...wordsSize.options].map((option) => option.value));
theme.value = keptView.theme;
wordsSize.value = keptView.size;
showView();
for (const control of [theme, wordsSize]) {
    control.addEventListener('change', () => {
        showView();
        keepView({ theme: theme.value, size: wordsSize.value });
    });
}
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
