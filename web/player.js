// Plays a converted song in the page with a General MIDI synthesizer (spessasynth_lib, on Web
// Audio) and a small General MIDI sound set (TimGM6mb). Both are read into the page on the first
// play only (kept offline by the service worker, but some 4 MB of memory a page that only converts
// does not need). One song plays at a time.
// Tempo is the sequencer's playback rate; key is the synthesizer's key shift, which drum
// channels (channel 10) ignore, so the drums stay as they are. Volume is the synthesizer's own
// gain; the melody's level is the gain of the channel the words are sung on, over what the song's
// own volume messages say.
import { Sequencer, WorkletSynthesizer } from './vendor/spessasynth_lib.js';

const SOUND_SET = 'sounds/TimGM6mb.sf3';
const PROCESSOR = 'vendor/spessasynth_processor.min.js';

let instrument = null;  // a promise of { context, synth, sequencer }

async function loadInstrument() {
    const context = new AudioContext();
    await context.audioWorklet.addModule(PROCESSOR);
    const synth = new WorkletSynthesizer(context);
    synth.connect(context.destination);
    const response = await fetch(SOUND_SET);
    if (!response.ok) throw new Error(`the sound set could not be loaded (${response.status})`);
    await synth.soundBankManager.addSoundBank(await response.arrayBuffer(), 'main');
    await synth.isReady;
    return { context, synth, sequencer: new Sequencer(synth) };
}

function instrumentReady() {
    instrument ??= loadInstrument().catch((error) => {
        instrument = null;
        throw error;
    });
    return instrument;
}

// The song playing: start(midi, options) stops the one before. options: { duration (s), rate,
// key, volume (0-1), melody: { channel (0-15, or -1: none), level (0-1) }, onEnd }. Its time is the song's own (a tempo of 50 % plays 1 s of it in 2 s).
export class Playing {
    static current = null;

    static async start(midi, { duration, rate = 1, key = 0, volume = 1, melody = { channel: -1, level: 1 }, onEnd }) {
        Playing.current?.stop();
        const playing = new Playing(duration, onEnd);
        Playing.current = playing;
        const { context, synth, sequencer } = await instrumentReady();
        if (Playing.current !== playing) return playing;  // another song was started meanwhile
        await context.resume();
        playing.synth = synth;
        playing.sequencer = sequencer;
        synth.setSystemParameter('keyShift', key);
        playing.volume = volume;
        playing.melodyChannel = melody.channel;
        playing.melodyLevel = melody.level;
        sequencer.loadNewSongList([{ binary: midi.slice().buffer }]);
        sequencer.playbackRate = rate;
        sequencer.currentTime = 0;
        sequencer.play();
        playing.timer = setInterval(() => playing.checkEnd(), 100);
        return playing;
    }

    constructor(duration, onEnd) {
        this.duration = duration;
        this.onEnd = onEnd;
        this.sequencer = null;
        this.synth = null;
        this.pausedAt = null;  // the time while paused (a seek while paused moves it)
        this.melodyChannel = -1;
        this.started = false;
        this.stopped = false;
    }

    get time() {
        if (!this.sequencer) return 0;
        if (this.pausedAt !== null) return this.pausedAt;
        return Math.min(Math.max(this.sequencer.currentTime, 0), this.duration);
    }

    get paused() {
        return this.pausedAt !== null;
    }

    pause() {
        if (!this.sequencer || this.paused) return;
        this.pausedAt = this.time;
        this.sequencer.pause();
        // The sequencer releases its notes, whose tails and echo ring on: a pause is silent.
        this.synth.stopAll(true);
    }

    resume() {
        if (!this.sequencer || !this.paused) return;
        const at = this.pausedAt;
        this.pausedAt = null;
        this.sequencer.play();
        this.sequencer.currentTime = at;
    }

    seek(seconds) {
        if (!this.sequencer) return;
        const at = Math.min(Math.max(seconds, 0), this.duration);
        this.sequencer.currentTime = at;
        if (this.paused) this.pausedAt = at;
    }

    set rate(value) {
        if (this.sequencer) this.sequencer.playbackRate = value;
    }

    set key(semitones) {
        this.synth?.setSystemParameter('keyShift', semitones);
    }

    set volume(gain) {
        this.synth?.setSystemParameter('gain', gain);
    }

    // The melody's channel at `level`, every other channel at its full level (as a song before
    // may have left them otherwise).
    set melodyLevel(level) {
        this.synth?.midiChannels.forEach((channel, index) => {
            channel.setSystemParameter('gain', index === this.melodyChannel ? level : 1);
        });
    }

    checkEnd() {
        const time = this.sequencer.currentTime;
        if (time > 0) this.started = true;
        if (!this.paused && this.started && (this.sequencer.isFinished || time >= this.duration)) this.stop();
    }

    stop() {
        if (this.stopped) return;
        this.stopped = true;
        clearInterval(this.timer);
        this.sequencer?.pause();
        if (Playing.current === this) Playing.current = null;
        this.onEnd?.();
    }
}
