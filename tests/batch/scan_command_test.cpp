// --scan as a user runs it: the list in each format, the commands it
// prints run as printed, nothing found, mistakes, and the progress line of
// a scan and of an extraction on a terminal only.
#include <fcntl.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../rom/noise_bytes.h"
#include "console_games.h"
#include "../rom/scan_fixtures.h"
#include "batch_test_support.h"
#include "terminal.h"

namespace tc::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') field += line[++i];
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == sep) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// The starts of every entry a table command read, from its report or its
// CSV: each row's start, and, unless the command gave the last song's end,
// one past the last row's end for the last entry, whose pointer only
// closes the track before it.
std::vector<uint64_t> StartsOfOutput(const std::string& out, bool lastEndGiven = false) {
    std::vector<uint64_t> starts;
    const std::vector<std::string> lines = Lines(out);
    if (!lines.empty() && lines[0] == "POINTERS\r") {
        uint64_t lastEnd = 0;
        // Thirteen lines of settings and headings before the rows.
        for (size_t i = 13; i < lines.size() && lines[i] != "EOF\r"; ++i) {
            starts.push_back(std::stoull(lines[i].substr(0, 14), nullptr, 16));
            lastEnd = std::stoull(lines[i].substr(14, 14), nullptr, 16);
        }
        if (!lastEndGiven) starts.push_back(lastEnd + 1);
        return starts;
    }
    const std::vector<std::string> header = Split(lines.at(0), ',');
    const size_t start = std::find(header.begin(), header.end(), "start") - header.begin();
    const size_t end = std::find(header.begin(), header.end(), "end") - header.begin();
    int64_t lastEnd = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Split(lines[i], ',');
        starts.push_back(std::stoull(f.at(start)));
        lastEnd = std::stoll(f.at(end));
    }
    if (!lastEndGiven) starts.push_back(static_cast<uint64_t>(lastEnd + 1));
    return starts;
}

class ScanCommand : public BatchCommand {
protected:
    void SetUp() override {
        BatchCommand::SetUp();
        game = MakeNesGame();
        WriteBytes(Path("game.nes"), game.bytes);
    }
    // The scan run in the scratch folder, the game file named as given.
    Result Scan(std::vector<std::string> more, const std::string& rom = "game.nes") {
        std::vector<std::string> args = {"--rom", rom, "--scan"};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args, "", dir);
    }
    // A printed command run as printed, by the shell in the scratch folder:
    // it starts with the program as the scan was run.
    Result RunPrinted(const std::string& command) {
        const std::string name = std::string(TC_REPORT_COMMAND) + " ";
        EXPECT_EQ(command.substr(0, name.size()), name);
        Options o;
        o.cwd = dir;
        return Exec({"/bin/sh", "-c", command}, o);
    }
    // What a run shows on standard error when that is a terminal, its
    // standard output going to out.txt; the run must succeed.
    std::string ShownOnATerminal(const std::vector<std::string>& argv, const Options& o) {
        Terminal t;
        EXPECT_FALSE(t.slave.empty());
        if (t.slave.empty()) return "";
        const pid_t pid = Start(argv, o, Path("out.txt"), t.slave);
        std::string shown;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) shown += t.Read(100);
        shown += t.Read(50);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return shown;
    }
    NesGame game;
};

TEST_F(ScanCommand, TheMusicTableComesFirstWithTheCommandThatReadsIt) {
    const Result r = Scan({"--top", "5"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(Words(lines[0]), (std::vector<std::string>{"score", "offset", "layout", "map",
                                                          "count", "starts", "command"}));
    // The game's music table, as the report shows it: a likely table, its
    // command with the program as it was run and the end of its last song.
    const std::vector<std::string> words = Words(lines[1]);
    ASSERT_GE(words.size(), 8u) << lines[1];
    EXPECT_GE(std::stoi(words[0]), 50) << lines[1];
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.begin() + 8),
              (std::vector<std::string>{"652F", "p16le", "nes:0,8000", "7", "until", "0", "6610"}))
        << lines[1];
    EXPECT_NE(lines[1].find(std::string("  6610 66ED 6A09 6CA4 ...  ") + TC_REPORT_COMMAND +
                            " --rom game.nes --table-at 652F --entry p16le --until 0 --map "
                            "nes:0,8000 --end "),
              std::string::npos)
        << lines[1];
}

TEST_F(ScanCommand, EveryPrintedCommandReadsItsCandidate) {
    // The game, and a file of no kind, where every map and plain offsets
    // are tried.
    WriteBytes(Path("noise.bin"), Noise(0x30000, 31));
    for (const char* rom : {"game.nes", "noise.bin"}) {
        const Result r = Scan({"--format", "json", "--top", "40"}, rom);
        ASSERT_EQ(r.exit, 0) << r.err;
        const nlohmann::json list = nlohmann::json::parse(r.out)["candidates"];
        ASSERT_EQ(list.size(), 40u);
        std::map<std::string, int> kinds;
        for (const auto& c : list) {
            const std::string command = c["command"];
            SCOPED_TRACE(command);
            const Result read = RunPrinted(command);
            ASSERT_EQ(read.exit, 0) << read.err;
            // Only the report's word that some tracks run backwards.
            EXPECT_TRUE(read.err.empty() || read.err.rfind("tallocalc-report: warning: ", 0) == 0)
                << read.err;
            // The count is the tracks the command reads: every entry where
            // it gives the last song's end, else one fewer.
            const bool endGiven = command.find(" --end ") != std::string::npos;
            const std::vector<uint64_t> starts = StartsOfOutput(read.out, endGiven);
            ASSERT_EQ(starts.size(), c["count"].get<size_t>() + (endGiven ? 0 : 1));
            const auto& shown = c["starts"];
            ASSERT_EQ(shown.size(), std::min<size_t>(8, starts.size()));
            for (size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(starts[k], shown[k].get<uint64_t>()) << k;
            ++kinds[c["layout"].get<std::string>() + " " + (c["map"].is_null() ? "plain" : "map")];
        }
        // Enough variety that the commands' shapes are all exercised.
        EXPECT_GE(kinds.size(), 3u) << rom;
    }
}

// Every track a table command read, start and one past its end (file
// offsets), from its report or its CSV.
std::vector<std::pair<uint64_t, uint64_t>> TracksOfOutput(const std::string& out) {
    std::vector<std::pair<uint64_t, uint64_t>> tracks;
    const std::vector<std::string> lines = Lines(out);
    if (!lines.empty() && lines[0] == "POINTERS\r") {
        for (size_t i = 13; i < lines.size() && lines[i] != "EOF\r"; ++i)
            tracks.emplace_back(std::stoull(lines[i].substr(0, 14), nullptr, 16),
                                std::stoull(lines[i].substr(14, 14), nullptr, 16) + 1);
        return tracks;
    }
    const std::vector<std::string> header = Split(lines.at(0), ',');
    const size_t start = std::find(header.begin(), header.end(), "start") - header.begin();
    const size_t end = std::find(header.begin(), header.end(), "end") - header.begin();
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Split(lines[i], ',');
        tracks.emplace_back(std::stoull(f.at(start)), std::stoull(f.at(end)) + 1);
    }
    return tracks;
}

// A game of each console, built like a real one: the song table comes
// first, named by the code that reads it, and its command, run as
// printed, reads every song from its start to its end.
TEST_F(ScanCommand, EachConsolesSongTableComesFirstAndItsCommandReadsEverySong) {
    for (const games::Console console : games::AllConsoles()) {
        SCOPED_TRACE(games::ConsoleName(console));
        const games::ConsoleGame g = games::MakeConsoleGame(console, {1});
        const std::string name = "game" + std::string(games::FileExtension(console));
        WriteBytes(Path(name), g.bytes);
        const Result r = Scan({"--format", "json", "--top", "3"}, name);
        ASSERT_EQ(r.exit, 0) << r.err;
        const nlohmann::json first = nlohmann::json::parse(r.out)["candidates"].at(0);
        EXPECT_EQ(first["offset"].get<uint64_t>(), g.truth.songs.offset) << first.dump();
        EXPECT_EQ(first["count"].get<uint32_t>(), g.truth.songs.count) << first.dump();
        EXPECT_GE(first["score"].get<int>(), 50) << first.dump();
        std::string reasons;
        for (const auto& reason : first["reasons"]) reasons += reason.get<std::string>() + "\n";
        EXPECT_NE(reasons.find(" read by "), std::string::npos) << reasons;
        const std::string command = first["command"];
        const Result read = RunPrinted(command);
        ASSERT_EQ(read.exit, 0) << command << ": " << read.err;
        EXPECT_EQ(read.err, "") << command;
        const auto tracks = TracksOfOutput(read.out);
        ASSERT_EQ(tracks.size(), g.truth.songs.count) << command << "\n" << read.out;
        for (size_t k = 0; k < tracks.size(); ++k) {
            EXPECT_EQ(tracks[k].first, g.truth.songs.starts[k]) << "song " << k << ": " << command;
            EXPECT_EQ(tracks[k].second, g.truth.songEnds[k]) << "song " << k << ": " << command;
        }
    }
}

// 64 KB of random bytes with a plain table of ten rising offsets at 3456,
// where nearly every 16-bit word lands inside the file: the table comes
// first, read as plain p16le offsets.
TEST_F(ScanCommand, APlainTableInSmallRandomBytesComesFirst) {
    const std::string bytes = ReadBytes(TC_ROM_DATA_DIR "/random-2026.bin");
    ASSERT_EQ(bytes.size(), 0x10000u);
    WriteBytes(Path("random.bin"), bytes);
    std::vector<uint64_t> table;
    for (uint64_t at = 0x3456; at < 0x3456 + 20; at += 2)
        table.push_back(uint8_t(bytes[at]) | uint64_t{uint8_t(bytes[at + 1])} << 8);
    const Result r = Scan({"--format", "json", "--top", "200"}, "random.bin");
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json first = nlohmann::json::parse(r.out)["candidates"].at(0);
    EXPECT_EQ(first["offset"].get<uint64_t>(), 0x3456u) << first.dump();
    EXPECT_EQ(first["layout"].get<std::string>(), "p16le") << first.dump();
    EXPECT_TRUE(first["map"].is_null()) << first.dump();
    const std::vector<uint64_t> starts = first["starts"];
    EXPECT_EQ(starts, std::vector<uint64_t>(table.begin(), table.begin() + 8));
    const std::string command = first["command"];
    const Result read = RunPrinted(command);
    ASSERT_EQ(read.exit, 0) << command << ": " << read.err;
    const bool endGiven = command.find(" --end ") != std::string::npos;
    EXPECT_EQ(StartsOfOutput(read.out, endGiven), table) << command;
}

// A game file's table read without --end: its last entry only ends the
// track before it, which one line says, with how to read its song too.
TEST_F(ScanCommand, ATableReadWithoutItsLastEndSaysSoOnce) {
    const std::vector<std::string> table = {"--rom", "game.nes", "--table-at", "652F", "--entry",
                                            "p16le", "--until", "0", "--map", "nes:0,8000"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = table;
        args.insert(args.end(), more.begin(), more.end());
        return Run(args, "", dir);
    };
    const std::string warning =
        "tallocalc-report: warning: the table's last entry only ends the track before it; to "
        "read its song too, give --end with where that song ends (a file offset with --map, "
        "else an address like the Start column)\n";
    for (const auto& format : {"report", "csv", "json"}) {
        SCOPED_TRACE(format);
        const Result open = with({"--format", format});
        EXPECT_EQ(open.exit, 0);
        EXPECT_EQ(open.err, warning);
        const Result ended = with({"--format", format, "--end", "7549"});
        EXPECT_EQ(ended.exit, 0);
        EXPECT_EQ(ended.err, "");
    }
}

// --map nes without a bank: a game of mapper 0 has one, its program as it
// lies (32 KB at 8000, 16 KB at C000); for another mapper the message
// names the bank forms that fit its program.
TEST_F(ScanCommand, MapNesWithoutABankOnAGameOfOneBank) {
    const std::vector<std::string> table = {"--table-at", "652F", "--entry", "p16le", "--count",
                                            "4",          "--end",      "7549",  "--format", "csv"};
    auto read = [&](const std::string& rom, const std::string& map) {
        std::vector<std::string> args = {"--rom", rom, "--map", map};
        args.insert(args.end(), table.begin(), table.end());
        return Run(args, "", dir);
    };
    const Result plain = read("game.nes", "nes"), given = read("game.nes", "nes:0,8000");
    ASSERT_EQ(given.exit, 0) << given.err;
    EXPECT_EQ(plain.exit, 0) << plain.err;
    EXPECT_EQ(plain.out, given.out);

    // 16 KB of program: the same bytes seen at C000.
    std::string small = game.bytes.substr(0, 0x10 + 0x4000);
    small[4] = 1;
    WriteBytes(Path("small.nes"), small);
    const std::vector<std::string> at = {"--table-at", "10", "--entry", "p16le", "--count", "3",
                                         "--format", "csv"};
    auto readSmall = [&](const std::string& map) {
        std::vector<std::string> args = {"--rom", "small.nes", "--map", map};
        args.insert(args.end(), at.begin(), at.end());
        return Run(args, "", dir);
    };
    const Result smallPlain = readSmall("nes"), smallGiven = readSmall("nes:0,4000,C000");
    ASSERT_EQ(smallGiven.exit, 0) << smallGiven.err;
    EXPECT_EQ(smallPlain.exit, 0) << smallPlain.err;
    EXPECT_EQ(smallPlain.out, smallGiven.out);

    // Mapper 1 with 128 KB of program.
    std::string banked = game.bytes.substr(0, 0x10);
    banked[4] = 8;
    banked[6] = 0x10;
    for (int k = 0; k < 4; ++k) banked += game.bytes.substr(0x10, 0x8000);
    WriteBytes(Path("banked.nes"), banked);
    const Result refused = read("banked.nes", "nes");
    EXPECT_EQ(refused.exit, 2);
    EXPECT_EQ(refused.err,
              "tallocalc-report: --map 'nes' has no bank and the entries bring none: mapper 1 "
              "with 128 KB of program: give the bank, as nes:BANK,2000 (8 KB banks, 0 to F), "
              "nes:BANK (16 KB banks, 0 to 7), nes:BANK,8000 (32 KB banks, 0 to 3)\n");
}

TEST_F(ScanCommand, FormatsCarryTheSameCandidates) {
    const Result json = Scan({"--format", "json", "--top", "6"});
    const Result csv = Scan({"--format", "csv", "--top", "6"});
    const Result tsv = Scan({"--format", "tsv", "--top", "6"});
    const Result report = Scan({"--top", "6"});
    for (const Result* r : {&json, &csv, &tsv, &report}) ASSERT_EQ(r->exit, 0) << r->err;

    const nlohmann::json list = nlohmann::json::parse(json.out)["candidates"];
    ASSERT_EQ(list.size(), 6u);
    const std::vector<std::string> keys = {"score", "offset", "layout", "map", "count",
                                           "until", "starts", "reasons", "command"};
    const std::vector<std::string> csvLines = Lines(csv.out), tsvLines = Lines(tsv.out),
                                   reportLines = Lines(report.out);
    ASSERT_EQ(csvLines.size(), 7u);
    ASSERT_EQ(tsvLines.size(), 7u);
    ASSERT_EQ(reportLines.size(), 7u);
    EXPECT_EQ(csvLines[0], "score,offset,layout,map,count,until,starts,reasons,command");
    EXPECT_EQ(tsvLines[0], "score\toffset\tlayout\tmap\tcount\tuntil\tstarts\treasons\tcommand");
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& c = list[i];
        std::vector<std::string> names;
        for (auto it = c.begin(); it != c.end(); ++it) names.push_back(it.key());
        std::sort(names.begin(), names.end());
        std::vector<std::string> sortedKeys = keys;
        std::sort(sortedKeys.begin(), sortedKeys.end());
        EXPECT_EQ(names, sortedKeys);
        const std::vector<std::string> f = Split(csvLines[i + 1], ','), t = Split(tsvLines[i + 1], '\t');
        EXPECT_EQ(f, t);
        ASSERT_EQ(f.size(), keys.size());
        EXPECT_EQ(f[0], std::to_string(c["score"].get<int>()));
        EXPECT_EQ(f[1], std::to_string(c["offset"].get<uint64_t>()));
        EXPECT_EQ(f[2], c["layout"].get<std::string>());
        EXPECT_EQ(f[3], c["map"].is_null() ? "" : c["map"].get<std::string>());
        EXPECT_EQ(f[4], std::to_string(c["count"].get<uint32_t>()));
        EXPECT_EQ(f[5], c["until"].is_null() ? "" : std::to_string(c["until"].get<uint32_t>()));
        std::string starts;
        for (const auto& s : c["starts"]) starts += (starts.empty() ? "" : " ") + std::to_string(s.get<uint64_t>());
        EXPECT_EQ(f[6], starts);
        std::string reasons;
        for (const auto& s : c["reasons"]) reasons += (reasons.empty() ? "" : "; ") + s.get<std::string>();
        EXPECT_EQ(f[7], reasons);
        EXPECT_EQ(f[8], c["command"].get<std::string>());
        // The readable line: score, hex offset, the same command at its end.
        std::ostringstream hex;
        hex << std::uppercase << std::hex << c["offset"].get<uint64_t>();
        const std::string& line = reportLines[i + 1];
        EXPECT_EQ(std::stoi(line.substr(0, 5)), c["score"].get<int>()) << line;
        EXPECT_EQ(line.substr(7, hex.str().size()), hex.str()) << line;
        EXPECT_EQ(line.substr(line.size() - f[8].size()), f[8]) << line;
    }
    // -o writes the same list.
    const Result toFile = Scan({"--format", "json", "--top", "6", "-o", "list.json"});
    EXPECT_EQ(toFile.exit, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadBytes(Path("list.json")), json.out);
}

TEST_F(ScanCommand, NothingFoundSaysWhatWasTried) {
    WriteBytes(Path("zeros.bin"), std::string(0x4000, '\0'));
    WriteBytes(Path("list.txt"), "earlier");
    const Result r = Scan({"-o", "list.txt"}, "zeros.bin");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tallocalc-report: --scan: no table of 4 or more entries found; tried p16le, p16be, "
              "'p16le,x1 to p16le,x14', lo/hi, p24le, 'b8,p16le', 'p16le,b8', 'b8,p16le,x1 to "
              "b8,p16le,x14', p32le, 'p32le,x1 to p32le,x14', p32be and 'p32be,x1 to "
              "p32be,x14' under plain offsets, lorom, hirom, gb, nes,8000, nes,4000, nes,2000, "
              "gba and genesis\n");
    EXPECT_EQ(ReadBytes(Path("list.txt")), "earlier");

    // The longest run of the game has fewer than 200 entries.
    const Result few = Scan({"--min-count", "200", "--entry", "p16le", "--map", "nes:0,8000"});
    EXPECT_EQ(few.exit, 1);
    EXPECT_EQ(few.err,
              "tallocalc-report: --scan: no table of 200 or more entries found; tried p16le under "
              "nes:0,8000\n");
}

TEST_F(ScanCommand, RomPathsAreQuotedForTheShell) {
    std::filesystem::create_directory(Path("my games"));
    for (const std::string name : {"my games/it's here.nes", "my games/$HOME `x`.nes"}) {
        WriteBytes(Path(name), game.bytes);
        const Result r = Scan({"--format", "csv", "--top", "1"}, name);
        ASSERT_EQ(r.exit, 0) << r.err;
        const std::string command = Split(Lines(r.out).at(1), ',').back();
        EXPECT_EQ(command.find("--rom " + name), std::string::npos) << "unquoted: " << command;
        const Result read = RunPrinted(command);
        EXPECT_EQ(read.exit, 0) << command << ": " << read.err;
        EXPECT_EQ(StartsOfOutput(read.out, true), game.songStarts) << command;
    }
}

TEST_F(ScanCommand, MistakesAndFailures) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;
    } cases[] = {
        {{"--scan"}, 2, "tallocalc-report: --scan needs --rom FILE\n"},
        {{"--rom", "game.nes", "--scan", "--table-at", "0"}, 2,
         "tallocalc-report: --table-at cannot be used with --scan\n"},
        {{"--rom", "game.nes", "--scan", "--entry", "p16xx"}, 2,
         "tallocalc-report: --entry: 'p16xx' in 'p16xx' is not a field (p16le, p16be, p24le, "
         "p24be, p32le, p32be, b8 or xN)\n"},
        {{"--rom", "game.nes", "--min-count", "5", "--pointers", "8000"}, 2,
         "tallocalc-report: --min-count needs --scan\n"},
        {{"--rom", "game.nes", "--scan", "--min-count", "1"}, 2,
         "tallocalc-report: --min-count: '1' is not a whole number from 2 to 1000000 (decimal, "
         "or hex after 0x or $)\n"},
        {{"--rom", "nosuch.nes", "--scan"}, 1,
         "tallocalc-report: nosuch.nes: No such file or directory\n"},
        {{"--rom", "game.nes", "--scan", "-o", "game.nes"}, 2,
         "tallocalc-report: -o 'game.nes' is the game file --rom 'game.nes'; give another name\n"},
        {{"--rom", "game.nes", "--scan", "-o", "no/such/folder/list.txt"}, 1,
         "tallocalc-report: no/such/folder/list.txt: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args, "", dir);
        EXPECT_EQ(r.exit, c.exit) << c.args.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// --- Progress --------------------------------------------------------------

// The progress line shows after TALLOCALC_PROGRESS_DELAY milliseconds; at 0
// it shows however short the work, so what a terminal gets is certain.
constexpr const char* kAtOnce = "TALLOCALC_PROGRESS_DELAY=0";

TEST_F(ScanCommand, ScanProgressOnlyOnATerminal) {
    WriteBytes(Path("noise.bin"), Noise(0x40000, 3));
    // Standard error a file: nothing but what goes wrong, even at once.
    Options o;
    o.cwd = dir;
    o.env = {kAtOnce};
    const Result quiet =
        Exec({TC_REPORT_COMMAND, "--rom", "noise.bin", "--scan", "--top", "1"}, o);
    EXPECT_EQ(quiet.exit, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    // Standard error a terminal: a line rewritten in place, wiped at the end.
    const std::string shown =
        ShownOnATerminal({TC_REPORT_COMMAND, "--rom", "noise.bin", "--scan", "--top", "1"}, o);
    EXPECT_EQ(shown.substr(0, 11), "\rscanning: ") << shown;
    EXPECT_NE(shown.find(" layouts, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("% of the file, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" candidates"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    const size_t wipe = shown.rfind('\r', shown.size() - 2);
    ASSERT_NE(wipe, std::string::npos);
    EXPECT_EQ(shown.substr(wipe + 1, shown.size() - wipe - 2),
              std::string(shown.size() - wipe - 2, ' '))
        << "the last thing shown blanks the line";
    EXPECT_EQ(shown.back(), '\r');
    EXPECT_EQ(Lines(ReadBytes(Path("out.txt"))).size(), 2u);

    // The default delay is a second: a short scan shows nothing. An hour
    // stands for it here, so that a slow machine cannot make it show.
    o.env = {"TALLOCALC_PROGRESS_DELAY=3600000"};
    EXPECT_EQ(ShownOnATerminal({TC_REPORT_COMMAND, "--rom", "noise.bin", "--scan", "--top", "1"}, o),
              "");
}

TEST_F(ScanCommand, ExtractionProgressOnlyOnATerminal) {
    const unsigned char table[] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0};  // 100 200 300
    std::string bytes(0x400, '\0');
    std::copy(std::begin(table), std::end(table), bytes.begin());
    WriteBytes(Path("small.bin"), bytes);
    const std::vector<std::string> args = {
        TC_REPORT_COMMAND, "--rom", "small.bin", "--table-at", "0", "--entry", "p32le",
        "--count", "3", "--base", "0", "--strip", "0", "--format", "csv", "-o", "out.csv"};
    auto extract = [&](const std::string& folder) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--extract", folder});
        return a;
    };
    Options o;
    o.cwd = dir;
    o.env = {kAtOnce};
    const Result quiet = Exec(extract("quiet"), o);
    EXPECT_EQ(quiet.exit, 0);
    EXPECT_EQ(quiet.err, "");

    const std::string shown = ShownOnATerminal(extract("shown"), o);
    EXPECT_EQ(shown.substr(0, 13), "\rextracting: ") << shown;
    EXPECT_NE(shown.find(" tracks written, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("% of the bytes"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\r');
    EXPECT_EQ(ReadBytes(Path("shown/track_0.bin")), std::string(0x100, '\0'));
}

}  // namespace
}  // namespace tc::test
