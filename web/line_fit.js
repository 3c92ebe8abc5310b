// A line of words as wide as its screen at most: shrunk down to a readable size, then, if it is
// still wider, cut into parts as wide as the screen between its words; the part being sung is
// shown. The karaoke view and the audience's screen each fit their own line.
// The smallest size: in full screen, capitals about 4 % of the screen's height (a capital is about
// 0.7 of the font's size); otherwise MIN_FONT_PX.
const MIN_FONT_PX = 18;
const CAPITALS_OF_SCREEN = 0.04;
const CAPITAL_HEIGHT = 0.7;

export class FittedLine {
    // element: the line, a span a syllable. inFullScreen(): whether it fills the screen now.
    constructor(element, inFullScreen) {
        this.element = element;
        this.inFullScreen = inFullScreen;
        this.partStarts = [0];  // the first syllable of each part of the line
    }

    // Fits the line as its syllables are now, showing its first part.
    fit() {
        const line = this.element;
        const spans = [...line.children];
        this.partStarts = [0];
        line.style.fontSize = '';
        for (const span of spans) span.hidden = false;
        const width = line.clientWidth;
        if (width === 0 || spans.length === 0) return;
        line.style.whiteSpace = 'nowrap';  // measured on one row
        if (line.scrollWidth > width) {
            const natural = parseFloat(getComputedStyle(line).fontSize);
            const smallest = this.inFullScreen()
                ? Math.max(MIN_FONT_PX, (window.innerHeight * CAPITALS_OF_SCREEN) / CAPITAL_HEIGHT) : MIN_FONT_PX;
            line.style.fontSize = `${Math.max(smallest, Math.min(natural, Math.floor((natural * width) / line.scrollWidth)))}px`;
        }
        if (line.scrollWidth > width) {
            // Parts filled with syllables; a part ends after a word (a syllable that ends with a
            // space) where one fits, else where the width ends.
            const widths = spans.map((span) => span.getBoundingClientRect().width);
            let start = 0;
            let used = 0;
            let afterWord = -1;
            for (let index = 0; index < spans.length; ++index) {
                if (used + widths[index] > width && index > start) {
                    start = afterWord > start ? afterWord : index;
                    this.partStarts.push(start);
                    used = widths.slice(start, index).reduce((sum, each) => sum + each, 0);
                    afterWord = -1;
                }
                used += widths[index];
                if (/\s$/.test(spans[index].textContent)) afterWord = index + 1;
            }
        }
        line.style.whiteSpace = '';
        this.showPart(0);
    }

    // Shows the part of the line that holds syllable `index`, hides the others.
    showPart(index) {
        const starts = this.partStarts;
        if (starts.length < 2) return;
        let part = 0;
        while (part + 1 < starts.length && starts[part + 1] <= index) ++part;
        const from = starts[part];
        const to = part + 1 < starts.length ? starts[part + 1] : Infinity;
        const spans = this.element.children;
        for (let at = 0; at < spans.length; ++at) spans[at].hidden = at < from || at >= to;
    }
}
