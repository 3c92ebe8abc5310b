/*
 * Builds a karaoke player's view of a MIDI file's text. textEventsOf gathers every Text (0x01) and
 * Lyric (0x05) meta event track by track, and readKaraoke folds that list, in that order, into two
 * renderings plus the marker, the titles and the syllable ticks. Text events follow the .kar habit
 * of "@" header lines and "/" or "\" prefixes that break before a syllable. Lyric events instead
 * carry their breaks as trailing line feeds, which take effect on the next syllable.
 */
#include "support/kar_reader.h"

namespace meldrix::testing {

namespace {

// Adds a syllable to a view, after the mark that says where it starts.
void addSyllable(std::string& view, const std::string& syllable, bool newLine, bool newParagraph) {
    // The first syllable gets no mark, and a paragraph wins over a line. For example, "a", then
    // "b" on a new line, then "c" on the same line gives "a\nb|c".
    if (!view.empty()) view += newParagraph ? "\n\n" : newLine ? "\n" : "|";
    view += syllable;
}

}  // namespace

KaraokeView readKaraoke(const std::vector<TextEvent>& events) {
    KaraokeView view;
    int lyricBreaks = 0;  // line feeds since the last Lyric syllable
    for (const TextEvent& event : events) {
        if (event.type == 0x01) {
            // The marker only counts on the first track; the same text elsewhere is read as a
            // header line and skipped.
            if (event.text == "@KMIDI KARAOKE FILE" && event.track == 0) view.marked = true;
            if (event.text.starts_with("@T")) view.titles.push_back(event.text.substr(2));
            // Header lines ("@T" titles included) are not syllables, so they add no text and no
            // tick.
            if (event.text.starts_with("@")) continue;
            const bool paragraph = event.text.starts_with("\\");
            const bool line = event.text.starts_with("/");
            addSyllable(view.textView, event.text.substr(paragraph || line ? 1 : 0), line, paragraph);
            view.syllableTicks.push_back(event.tick);
        } else if (event.type == 0x05) {
            std::string syllable = event.text;
            // Trailing line feeds are stripped and counted. For example, "star\n" leaves "star"
            // with one break pending, and "der\n\n" leaves "der" with two.
            int breaksAfter = 0;
            while (!syllable.empty() && syllable.back() == '\n') {
                syllable.pop_back();
                ++breaksAfter;
            }
            // The breaks counted after the previous Lyric decide this syllable's mark. Thus
            // "star\n" then "How " gives "star\nHow ", and "der\n\n" then "Up " gives "der\n\nUp
            // ". The breaks after the last syllable never show.
            addSyllable(view.lyricView, syllable, lyricBreaks == 1, lyricBreaks >= 2);
            lyricBreaks = breaksAfter;
        }
    }
    return view;
}

std::vector<TextEvent> textEventsOf(const MidiFile& file) {
    std::vector<TextEvent> events;
    for (std::size_t track = 0; track < file.tracks.size(); ++track) {
        for (const MidiEvent& event : file.tracks[track].events) {
            // Every other event, meta or channel, is dropped.
            if (event.status == 0xFF && (event.metaType == 0x01 || event.metaType == 0x05)) {
                events.push_back({track, event.tick, event.metaType, std::string(event.data.begin(), event.data.end())});
            }
        }
    }
    return events;
}

}  // namespace meldrix::testing
