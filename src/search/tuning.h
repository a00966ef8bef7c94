// The search's one table of tuning: every tuned number, with what it is for,
// and every optional structure or shortcut as a switch.  The defaults are
// what comb runs; the tests, the fuzzer and the benchmark turn switches off
// and must get the same lines.  doc/search.md has the figures behind them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tuning {

// --- The budget and its shares (the plan hands them out) -------------------

// What the search's structures may take in all.
inline constexpr std::size_t kMemoryBudget = std::size_t{256} << 20;
// The shares of the budget, as divisors of it.  The wavelet matrix while it
// takes a third (n up to a million or so); past that the tree follows the
// walk instead.
inline constexpr std::size_t kWaveletShare = 3;
// The positions by value: the last slot's candidates, a quarter at most.
inline constexpr std::size_t kByValueShare = 4;
// The pairs of positions by their sum, for the last two slots: an eighth,
// and only for three to this many terms.  With more, the last two slots
// start near the end and their scans are short: the build cost more than it
// saved (n / 4 terms and more, n = 2000).
inline constexpr std::size_t kPairsShare = 8;
inline constexpr std::int32_t kPairsMostTerms = 20;
// Where a sum has as many pairs as there are positions, the pairs are kept
// only while they are this few: their one loop still writes lines with less
// work than a scan's call per first position, and costs well under a
// millisecond to build (2 M pairs at max = 2 took 40 ms for nothing).
inline constexpr std::uint64_t kPairsFewEnough = std::uint64_t{1} << 16;
// With three terms the pairs are kept only where they make a line for at
// most this many pairs (a pair takes about as long to build as a line to
// write, and the starts of the pairs find their lines without them): where
// the values are sparse most pairs make none.
inline constexpr std::int64_t kPairsPerLine = 2;
// And only where their sums are at most this many times the pairs: a few
// dozen positions among values up to 32768 have a few hundred pairs over
// 65536 sums, whose index took longer to clear than the walk without them.
inline constexpr std::uint64_t kPairsSumsPerPair = 4;
// Where the pairs are not kept, the values present from a position on, for
// the starts of the last two slots' pairs: within a sixteenth.
inline constexpr std::size_t kPairStartsShare = 16;
// The min/max pyramid: small, a sixteenth.
inline constexpr std::size_t kPyramidShare = 16;
// The dead-end table: first touched at random by the walk, each page a
// fault; a smaller one skips fewer branches.
inline constexpr std::size_t kDeadEndsShare = 32;
// The memo of sum bounds.
inline constexpr std::size_t kMemoShare = 16;
// The full table is taken at once while it takes at most this share of
// what is left: in the middle of the sums a larger one delays the first
// lines, which the walk on the bounds writes meanwhile while the windows
// are built beside it.  Its rows cut to their bands hold about what the
// windows would, built in a fraction of their time: within this many
// fifths of the range of sums from either end, where the walk on the
// bounds meets branches with no line, it is taken wherever it fits
// (`table_near_ends`).
inline constexpr std::size_t kQuickTableShare = 4;
inline constexpr std::int64_t kTableNearFifths = 2;
// Where the small table of last starts would hold every count, a quick
// table is taken in its place only while a word of the table costs fewer
// than this many word steps of the small table's build: the table comes
// fresh from the system, and its own small table is read off it after.
inline constexpr std::size_t kTableWordSteps = 8;
// The table's rows are cut to the sums the walk may ask them about while
// they are at most this many: past it the pass that finds those bands
// costs about what filling whole rows does, where the sums are few enough
// for the table to be quick at all.
inline constexpr std::uint64_t kBandedTableMostRows = std::uint64_t{1} << 16;
// And only where the bands take at most this share of whole rows: a row
// cut to its band is one look-up more for every question the walk asks.
inline constexpr std::size_t kBandedTableShare = 2;
// Whole rows are quick only up to this many bytes: taken fresh from the
// system, a larger table costs more than the windows beside the walk save.
// Rows cut to their bands hold what the windows would, and pay up to the
// share above.
inline constexpr std::size_t kQuickWholeTableMostBytes = std::size_t{4} << 20;
// Beside the walk the edges come first where the target lies within this
// share (1/kEdgesNearShare) of the range of sums from either end; further
// inside, after the tables of last starts.
inline constexpr std::int64_t kEdgesNearShare = 4;
// The edges built beside the walk take at most this share of the rows'
// budget, the windows the rest.
inline constexpr std::size_t kEdgesShare = 2;
// On one processor the build beside the walk runs this many nice steps
// below it, about a quarter of the processor while both run: with equal
// shares the first lines near either end came two to three times later
// (E, E5 on one processor), and at ten steps the rows the walk needs
// came too late (M, N7).
inline constexpr int kBesideNiceness = 5;
// The last starts of every count while they take at most this: larger
// tables fall out of the caches, and the look-ups of targets in the middle,
// which the windows answer quickly, grow slower.
inline constexpr std::size_t kMostAllStartsBytes = std::size_t{16} << 20;
// The positions in no line are dropped when the others are at most this
// fraction (1/kKeptShare) of all: the walk then names each position through
// a table, a look-up per piece.
inline constexpr std::int32_t kKeptShare = 2;
// The least and greatest sums of the sample come from its values sorted,
// not from counts over 1..max, where the positions are at most this share
// (1/kSortedValuesShare) of the largest value.
inline constexpr std::int64_t kSortedValuesShare = 16;

// --- The walk ------------------------------------------------------------

// The walk chooses the positions left out of a line where there are at most
// this many: each line is then a few copies from the rendering of all the
// positions.  With more, its walk, which goes down without the ascending
// walk's helpers, costs more than the lines save in the middle of the sums.
inline constexpr std::int32_t kComplementMostValues = 16;
// A tight slot whose lines place t of the c copies of its threshold value
// writes them all at once, each line a copy of one rendering less the
// c - t copies left out, where those are at most this many: each costs a
// piece copied apart in every line, where the slots, entered one by one,
// cost little more than their pieces once many lines share them.  (The
// line buffer keeps room for that many pieces more.)
inline constexpr std::int32_t kTightMostLeftOut = 8;

// A block of sum lines is passed on once it holds this many bytes.
inline constexpr std::size_t kBlockSize = std::size_t{1} << 19;
// The slots take plain steps over positions that do not fit before they
// climb the pyramid for the next one that does: a climb costs about as much
// as that many steps, and where most values fit one is near.
inline constexpr std::int32_t kPlainSteps = 8;
// The scan for a value compares this many positions at a time, which
// compiles to vector compares.
inline constexpr std::int32_t kEqualStride = 16;
// The last two slots find their pairs' starts by value where the words to
// read (the values' words twice over, and as many for each position the
// sets move over) are fewer than this many times the positions to visit:
// a position visited, or moved over, costs about two words read.
inline constexpr std::int64_t kPairStartsWordsPerPosition = 2;

// While the edges answer the windows' rows near either end, the slots take
// their bounds from the edges too: judged over this many look-ups, and "most"
// is this many eighths of them.
inline constexpr std::uint32_t kEdgeAsks = 1u << 16;
inline constexpr std::uint32_t kEdgesNearEighths = 7;

// --- The halves ------------------------------------------------------------

// Where the halves pay: a step of theirs (a choice listed or walked, or a
// look-up of the stretches that find them) costs about this many word
// steps of a row of sums, and the rest of the search, besides its rows,
// this many for each value up to the largest (the structures by value it
// clears and fills).  Fitted over n = 12..48, max 100..100000, k = 3..n - 2
// and targets from end to end: where they choose wrong, the other way was
// at most 2.5 times as quick, by half a millisecond at most.
inline constexpr std::uint64_t kHalvesStepsPerChoice = 4;
inline constexpr std::uint64_t kHalvesStepsPerValue = 8;
// The second half takes one position more than the first where n is odd:
// a choice listed costs less than one walked.
inline constexpr std::int32_t kHalvesSecondMore = 1;

// --- The windows -----------------------------------------------------------

// The most rows: each costs two descents of the prefix tree to build, and
// beyond this the build would take seconds before it found out whether
// they fit.
inline constexpr std::size_t kWindowsMostRows = std::size_t{1} << 22;
// The runs one pass may go through in rows of one value, which are built
// but not kept: a quarter of a second or so.  Past it the bounds serve
// better.
inline constexpr std::size_t kWindowsMostWork = std::size_t{1} << 26;
// A row built as a bitset stays one in the build's column while it has at
// least one run per this many words.
inline constexpr std::int64_t kWindowsDense = 2;
// Rows of runs are merged run by run unless their sources hold at least
// this many runs per word of the window: the shifted OR makes several
// passes over the window's words (clear, set, count, gather the runs), and
// a merge step costs about half of what those cost a word.
inline constexpr std::int64_t kWindowsOrRunsPerWord = 2;
// Rows of two values are asked most often and are sparse: they lean this
// many times further towards bitsets.
inline constexpr std::size_t kPairRowsBitsetWeight = 8;
// The first pass's rows in pieces that never move: the first this small,
// each next twice as large up to the most.
inline constexpr std::size_t kFirstDraftWords = std::size_t{1} << 10;
inline constexpr std::size_t kMostDraftWords = std::size_t{1} << 22;

// --- The edges ------------------------------------------------------------

// The word operations the build may take, a tenth of a second or so.
inline constexpr std::size_t kEdgesMostWork = std::size_t{1} << 27;
// The tree descents the first pass may take finding the counts kept at
// each position, a tenth of a second or so.
inline constexpr std::size_t kEdgesMostDescents = std::size_t{1} << 22;
// The rows the second pass makes a block of columns at a time before it
// puts them in their places.
inline constexpr std::size_t kEdgesBlockRows = std::size_t{1} << 16;
// Columns of at most this many counts are looked at whole, not searched.
inline constexpr std::int32_t kEdgesShortColumn = 32;
// The scales of width tried (at scale c the width is max 2^c / 16 N).
inline constexpr int kEdgesScales = 13;
// The narrowest and widest edge, in sums.
inline constexpr std::int32_t kEdgesLeastWidth = 64, kEdgesMostWidth = 4096;

// --- The last starts -------------------------------------------------------

// Beyond this the small table falls out of the caches it is meant for.
inline constexpr std::size_t kStartsMostBytes = std::size_t{2} << 20;
// The word steps of its build: a few milliseconds at most, unless the
// table or the rows it leaves to come in its place would cost more (a word
// of them kTableWordSteps of these).
inline constexpr std::size_t kStartsMostWork = std::size_t{1} << 21;
// Rows of more values are left to the pruning.
inline constexpr std::int32_t kStartsMostCounts = 64;
// Read off the full table, the small table takes at most this share
// (1/kStartsOffTableShare) of the table's own bytes: each of its bytes is
// written fresh, and the table answers every look-up already.  Less than
// the whole cost the large answers of larger tables their tops.
inline constexpr std::size_t kStartsOffTableShare = 1;
// Read off the table, the small table comes once the lines out take this
// share (1/kStartsLaterShare) of its bytes: before, the table answers
// alone.  Its fresh pages cost about what copying as many bytes of lines
// does, and an answer of a few hundred lines never repays them; but where
// each line is a few copies (the complement's) the walk's steps cost more
// than the lines' bytes say, and at the whole share those answers lost a
// fifth.
inline constexpr std::size_t kStartsLaterShare = 4;
// The row of k - 1 values keeps only the sums the first slot asks it about
// where its positions are at most this share (1/kStartsAskedShare) of the
// row's sums (three terms among 2000 values up to 32768: one in sixteen),
// and the row of k - 2 values those the second slot asks where the pairs
// of the first two slots are.
inline constexpr std::int64_t kStartsAskedShare = 4;
// A row moves into the next by its sums where it holds fewer than the
// words it would move (divided by this): a sum costs about a word step.
inline constexpr std::size_t kStartsWordsPerSum = 1;
// Built beside the walk, the small table may take more: where few positions
// are left the rows of many values are sparse, and the walk of the
// complement asks those first (k = n - 16 in the middle at n = 2000: the
// windows came after 0.45 s, and until then branches with no line).
inline constexpr std::size_t kStartsBesideMostWork = std::size_t{1} << 26;
inline constexpr std::size_t kStartsBesideMostBytes = std::size_t{16} << 20;

// --- The memo of sum bounds ------------------------------------------------

inline constexpr std::uint64_t kMemoMostEntries = std::uint64_t{1} << 17;
// The last positions asked of one count are kept in rings of this many.
inline constexpr std::size_t kMemoMostRings = std::size_t{1} << 15;
inline constexpr int kMemoRingPositions = 8;
// A followed row moves at most this many positions (a position is a few
// instructions, a descent some hundred nanoseconds), and tries this many
// values next to its last one when that changes.
inline constexpr std::int32_t kMemoMostSteps = 64, kMemoMostValuesTried = 16;
// The rings and following are judged over windows of this many look-ups,
// the rings first for this many windows.
inline constexpr std::uint32_t kMemoWindow = 1u << 16, kMemoWindowsBeforeRings = 8;

// --- The sums next to either end ------------------------------------------

// The answers kept, by threshold value and the first position near it: a
// walk near either end comes back to a few hundred of them (the first
// tier's, its pages touched as they are used; each wider tier keeps half as
// many as the one before).
inline constexpr std::size_t kNearEndsAnswers = std::size_t{1} << 14;
// The tiers of widths 63, 127, ..., 64 * 2^(kNearEndsTiers - 1) - 1 sums:
// past 63 the sums next to an end of sparse values still have holes the
// walk would go into (values up to 32768 and more, n in the thousands).
inline constexpr int kNearEndsTiers = 6;
// A tier past the first answers only where at most this many values of the
// sample lie within its width of the threshold: with more, the sums there
// are dense, and an answer's steps cost as many more words.
inline constexpr std::int64_t kNearEndsMostValues = 256;
// The stretches of positions with no value near a threshold, one per
// value modulo this many.
inline constexpr std::size_t kNearEndsSpans = std::size_t{1} << 10;

}  // namespace tuning

// The optional structures and shortcuts.  Each one off still gives the same
// lines; what each buys is in doc/search.md.
struct SearchSwitches {
  bool table = true;       // the full reach table where it fits
  bool bands = true;       // its rows cut to the sums the walk may ask them about
  bool table_sums = true;  // and their least and greatest sums bound the slots
  bool half_table = true;  // and every other position's rows are left out
  bool single_values = true;  // a value held once is read off its last position
  bool windows = true;     // the windows of exact rows
  bool lean = true;        // their rows of the counts the walk asks most as bitsets first
  bool edges = true;       // the edges: exact rows near either end of the sums
  bool beside = true;      // the windows built on a thread beside the walk
  bool beside_yields = true; // on one processor that thread gives way to the walk
  bool table_near_ends = true; // near either end the table before the walk wherever it fits
  bool last_starts = true; // the last position from which j values make a sum
  bool last_rows = true;   // and beside the walk more counts of the last positions
  bool later_starts = true; // read off the table only once the answer has some size
  bool asked_starts = true; // their row of k - 1 values only for the sums the first slot asks
  bool asked_second = true; // and their row of k - 2 values for those the second asks
  bool starts_by_sums = true; // a row of few sums moves into the next by them
  bool starts_first = true; // inside the range those tables before the edges
  bool memo = true;        // the memo of the sum bounds
  bool follow = true;      // the memo follows rows position by position
  bool wavelet = true;     // the wavelet matrix for the sum bounds (else a tree)
  bool by_value = true;    // the positions of each value, for the last slot
  bool kept = true;        // the walk goes over the positions that can be in a line
  bool every_line = true;  // and not those every line takes, rendered around its own
  bool tight = true;       // slots whose rest is an end of its sums take it directly
  bool at_once = true;     // and write the lines that place copies of its value at once
  bool forced = true;      // slots near an end take the values every line there takes
  bool dead_ends = true;   // the table of branches that came to nothing
  bool hole = true;        // no sum lies next to the least or greatest but for a gap
  bool near_ends = true;   // the sums next to either end, from the values near it
  bool pyramid = true;     // the min/max pyramid skips runs of unfit values
  bool edges_first = true; // near either end the edges answer the windows' rows
  bool mean = true;        // the mean of the values left settles a bound
  bool complement = true;  // the walk chooses the few positions left out of a line
  bool pairs = true;       // the last two slots read their pairs by sum
  bool pair_starts = true; // else, they find the starts of their pairs by value
  bool pairs_alone = true; // with three terms either of those, and no rows
  bool halves = true;      // a few dozen positions meet in the middle
};

// The switches by name, for the benchmark and the tests.
struct SwitchName {
  std::string_view name;
  bool SearchSwitches::*field;
};
inline constexpr std::array<SwitchName, 38> kSwitchNames = {{
    {"table", &SearchSwitches::table},
    {"windows", &SearchSwitches::windows},
    {"lean", &SearchSwitches::lean},
    {"edges", &SearchSwitches::edges},
    {"beside", &SearchSwitches::beside},
    {"beside_yields", &SearchSwitches::beside_yields},
    {"table_near_ends", &SearchSwitches::table_near_ends},
    {"last_starts", &SearchSwitches::last_starts},
    {"last_rows", &SearchSwitches::last_rows},
    {"asked_starts", &SearchSwitches::asked_starts},
    {"asked_second", &SearchSwitches::asked_second},
    {"starts_by_sums", &SearchSwitches::starts_by_sums},
    {"starts_first", &SearchSwitches::starts_first},
    {"memo", &SearchSwitches::memo},
    {"follow", &SearchSwitches::follow},
    {"wavelet", &SearchSwitches::wavelet},
    {"by_value", &SearchSwitches::by_value},
    {"kept", &SearchSwitches::kept},
    {"tight", &SearchSwitches::tight},
    {"at_once", &SearchSwitches::at_once},
    {"forced", &SearchSwitches::forced},
    {"dead_ends", &SearchSwitches::dead_ends},
    {"hole", &SearchSwitches::hole},
    {"near_ends", &SearchSwitches::near_ends},
    {"pyramid", &SearchSwitches::pyramid},
    {"edges_first", &SearchSwitches::edges_first},
    {"mean", &SearchSwitches::mean},
    {"complement", &SearchSwitches::complement},
    {"pairs", &SearchSwitches::pairs},
    {"pair_starts", &SearchSwitches::pair_starts},
    {"pairs_alone", &SearchSwitches::pairs_alone},
    {"bands", &SearchSwitches::bands},
    {"halves", &SearchSwitches::halves},
    {"every_line", &SearchSwitches::every_line},
    {"later_starts", &SearchSwitches::later_starts},
    {"table_sums", &SearchSwitches::table_sums},
    {"half_table", &SearchSwitches::half_table},
    {"single_values", &SearchSwitches::single_values},
}};

// What a search may build, and with how much memory.
struct SearchOptions {
  std::size_t memory_budget = tuning::kMemoryBudget;
  // Windows of at most this many values (the tests force fewer).
  std::int32_t most_window_values = std::numeric_limits<std::int32_t>::max();
  SearchSwitches switches;
};
