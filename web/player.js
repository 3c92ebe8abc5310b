// Plays a converted song in the page with a General MIDI synthesizer (spessasynth_lib, on Web
// Audio) and a small General MIDI sound set (TimGM6mb). Both are loaded on the first play only:
// together some 4 MB, which a page that only converts does not need.
import { Sequencer, WorkletSynthesizer } from './vendor/spessasynth_lib.js';

const SOUND_SET = 'sounds/TimGM6mb.sf3';
const PROCESSOR = 'vendor/spessasynth_processor.min.js';

let instrument = null;  // a promise of { context, sequencer }
let stopCurrent = null;

async function loadInstrument() {
    const context = new AudioContext();
    await context.audioWorklet.addModule(PROCESSOR);
    const synth = new WorkletSynthesizer(context);
    synth.connect(context.destination);
    const response = await fetch(SOUND_SET);
    if (!response.ok) throw new Error(`the sound set could not be loaded (${response.status})`);
    await synth.soundBankManager.addSoundBank(await response.arrayBuffer(), 'main');
    await synth.isReady;
    return { context, sequencer: new Sequencer(synth) };
}

// Plays `midi` (Uint8Array) from its start, stopping whatever played before. onTime(seconds) is
// called as it plays; onEnd() once, when it ends or is stopped. Returns stop().
export async function play(midi, { onTime, onEnd }) {
    stopCurrent?.();
    instrument ??= loadInstrument().catch((error) => {
        instrument = null;
        throw error;
    });
    const { context, sequencer } = await instrument;
    await context.resume();
    sequencer.loadNewSongList([{ binary: midi.slice().buffer }]);
    sequencer.currentTime = 0;
    sequencer.play();

    let timer = 0;
    const stop = () => {
        if (stopCurrent !== stop) return;
        stopCurrent = null;
        clearInterval(timer);
        sequencer.pause();
        onEnd();
    };
    stopCurrent = stop;
    let started = false;
    timer = setInterval(() => {
        const time = sequencer.currentTime;
        if (time > 0) started = true;
        onTime(time);
        if (started && (sequencer.isFinished || time >= sequencer.duration)) stop();
    }, 100);
    return stop;
}
