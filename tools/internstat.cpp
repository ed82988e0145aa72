// SPDX-License-Identifier: MIT
// internstat - intern the lines of its input with the hash table module,
// count them, and report how they lay out: probe lengths, runs, shared
// hashes and memory; or print the distinct lines, with or without counts.
//
// The stages, each a folder: the inputs are read in chunks to their end
// (input/); each line's key, the same in every mode, is chosen and hashed
// (key/) and counted by the line loop (intern_lines.h).  The report and
// --json intern the keys in the module's table, whose layout they show
// (table/); --unique, --count and --top count in a table whose hash no
// input can be chosen against (count/).  Then the output (output/): the report as text or JSON, the
// picture, or the listing.  --unique writes each new line as it is
// entered and flushes before any read that may wait; the report, --count
// and --top are written once the input is complete.  A file that cannot
// be read is reported and skipped, as wc and grep do; the exit status
// says so at the end.
//
// This file turns the options into what each stage is given, and runs
// them in order.
#include "internstat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "count/seeded_counter.h"
#include "failure.h"
#include "hashtab.h"
#include "intern_lines.h"
#include "options.h"
#include "output/key_listing.h"
#include "output/output_buffer.h"
#include "output/output_file.h"
#include "output/report.h"
#include "output/svg.h"
#include "system/platform.h"
#include "table/key_counter.h"
#include "table/table_analysis.h"

// The tool's version is the library's, from hashtab.h.
#define INTERNSTAT_TEXT(x) #x
#define INTERNSTAT_VERSION_TEXT(major, minor, patch) \
    INTERNSTAT_TEXT(major) "." INTERNSTAT_TEXT(minor) "." INTERNSTAT_TEXT(patch)
#define INTERNSTAT_VERSION \
    INTERNSTAT_VERSION_TEXT(HASHTAB_VERSION_MAJOR, HASHTAB_VERSION_MINOR, HASHTAB_VERSION_PATCH)

namespace {

// What the listing of --unique, --count and --top prints.
KeyListing listingOf(const Options &options) {
    KeyListing listing;
    listing.minCount = options.minCount;
    listing.maxCount = options.maxCount;
    listing.byCount = options.mode == Mode::Top || (options.mode == Mode::Count && options.byCount);
    if (options.mode == Mode::Top) listing.most = options.top;
    listing.withCount = options.mode != Mode::Unique;
    listing.terminator = options.terminator();
    listing.onlyKey = options.onlyKey;
    return listing;
}

// How the line loop reads; `streams`: each new line is written at once.
LineRules lineRulesOf(const Options &options, bool utf8Text, bool streams) {
    LineRules rules;
    rules.inputs.sample = options.sample;
    rules.inputs.files = options.files;
    rules.inputs.terminator = options.terminator();
    rules.inputs.utf8Text = utf8Text;
    rules.inputs.start = std::chrono::steady_clock::now();
    rules.crlf = options.crlf;
    rules.skipBad = options.skipBad;
    rules.key = options.key;
    rules.onlyKey = options.onlyKey;
    rules.streamNewLines = streams;
    return rules;
}

// The files the report and the picture go to, opened before any input is
// read; null where not asked for.
struct ReportFiles {
    std::unique_ptr<OutputFile> stats, svg;
};

// The report on `layout` after the lines `seen`: to standard output in the
// report's own modes, and to --stats's FILE (then only there) beside any
// mode; the picture to --svg's FILE.
void writeReports(const Options &options, bool utf8Text, const KeyCounter &layout, const Interned &seen,
                  ReportFiles &files, OutputBuffer &out) {
    TableReport report = analyseTable(layout, seen.lines, seen.skipped);
    report.inputs = seen.read.inputs;
    report.firstSkippedInput = seen.firstSkippedInput;
    report.firstSkippedLine = seen.firstSkippedLine;
    report.internMs = seen.ms;
    report.timed = options.timings;
    report.key = options.key;
    // A report when no input could be read would look real: no file is
    // written, and no text report.  JSON on standard output says which
    // inputs failed, and is still JSON.
    const std::vector<ReportInput> &inputs = seen.read.inputs;
    const bool nothingRead =
        std::none_of(inputs.begin(), inputs.end(), [](const ReportInput &input) { return input.failure.empty(); });
    if (files.svg != nullptr && !nothingRead) files.svg->write(svgPicture(report));
    if (files.stats != nullptr) {
        if (!nothingRead) {
            files.stats->write([&](OutputBuffer &file) {
                if (options.statsJson) {
                    writeJsonReport(report, file);
                } else {
                    file.append(textReport(report, utf8Text));
                }
            });
        }
    } else if (options.mode == Mode::Json) {
        writeJsonReport(report, out);
    } else if (options.mode == Mode::Report && !nothingRead) {
        out.append(textReport(report, utf8Text));
    }
}

// Returns the exit status: 0, or 1 when some input could not be read.
int run(const Options &options, bool utf8Text, OutputBuffer &out) {
    if (options.help) {
        out.append(usageText());
        return 0;
    }
    if (options.version) {
        out.append("internstat " INTERNSTAT_VERSION "\n");
        return 0;
    }
    const KeyListing listing = listingOf(options);
    // --unique writes each new line as it is counted, unless a count
    // filter makes it wait for the final counts.
    const bool streams = options.mode == Mode::Unique && !listing.filtersByCount();
    const LineRules rules = lineRulesOf(options, utf8Text, streams);
    const bool reportMode = options.mode == Mode::Report || options.mode == Mode::Json;
    // Output paths are refused before any input is read.
    ReportFiles files;
    if (!options.statsFile.empty()) files.stats = std::make_unique<OutputFile>(options.statsFile, utf8Text);
    if (!options.svgFile.empty()) files.svg = std::make_unique<OutputFile>(options.svgFile, utf8Text);
    const bool reportToo = files.stats != nullptr || files.svg != nullptr;
    KeptBuffers kept;   // long lines, held where they were read; outlives both tables
    KeyCounter layout;  // the module's table, whose layout the report shows
    Interned seen;
    if (reportMode) {
        seen = internForLayout(rules, layout, kept, out);
    } else {
        // A streamed --unique reads no count, so its counter keeps none.
        SeededCounter counter(options.key.foldCase, !streams);
        seen = internForCounts(rules, counter, reportToo ? &layout : nullptr, kept, out);
        if (!streams) writeKeys(counter, listing, out);
    }
    if (reportMode || reportToo) writeReports(options, utf8Text, layout, seen, files, out);
    return seen.read.unreadable ? 1 : 0;
}

}  // namespace

int internstatMain(int argc, char **argv) {
    platform::useBinaryStandardStreams();
    const bool utf8Text = platform::textIsUtf8();
    try {
        OutputBuffer out(platform::kStandardOutput, platform::isTerminal(platform::kStandardOutput));
        int status;
        try {
            status = run(parseOptions(argc, argv, utf8Text), utf8Text, out);
        } catch (...) {
            // What --unique has written so far stays written, as with any filter.
            try {
                out.flush();
            } catch (const Failure &) {
            }
            throw;
        }
        out.flush();
        return status;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "internstat: %s\n", failure.message.c_str());
        return failure.status;
    } catch (const std::bad_alloc &) {
        std::fputs("internstat: out of memory\n", stderr);
        return 1;
    }
}
