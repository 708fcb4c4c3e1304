#pragma once
// The code that reads the candidates: the address of every entry of their
// runs, as the map's CPU names it, looked for in one pass over the file
// (an operand index), not one search a candidate. Runs are cut again
// where the code says a table begins (a table that touches another ends
// there; an entry the code reads starts a table even when it does not
// rise), and each piece is scored with what the reads of its first entry
// tell: references weighed against how many chance puts there in a file
// of that size. Where chance puts references everywhere (16-bit addresses
// in megabytes of bytes), only the candidates' own starts are asked for.
#include <cstdint>
#include <vector>

#include "rom/scan/code_reference.h"
#include "rom/scan/run_finder.h"

namespace tc::scan {

// What the code says of one entry of a table.
struct EntryReads {
    std::vector<CodeReference> references;
    double bits = 0;           // what they tell against chance
    double expected = 0;       // the references chance puts there
    bool partial = false;      // too common a value to tell anything
    uint32_t column = 0;       // records: bytes before the pointer where the code reads one
};

// What references to target tell, in bits: how unlikely it is that chance
// put as many of one CPU's reads there in a file of size bytes, taken for
// the CPU that has them most against chance, less the guess of which CPU
// (the code of one reads a table, not of three). expected: the reads
// chance puts there, that CPU's.
double ReferenceEvidence(const CodeReferenceFinder& finder, const CodeTarget& target,
                         const CodeSpace& space, const std::vector<CodeReference>& references,
                         uint64_t size, double& expected);

class TableReaders {
public:
    explicit TableReaders(const RunContext& context) : context_(context) {}

    // The addresses of the founds' runs asked for, then the one pass.
    void Look(const std::vector<Found>& founds);
    // Every piece of the founds' runs, cut where the data and the code
    // say, each scored with the reads of its first entry.
    std::vector<Found> Rescore(const std::vector<Found>& founds) const;
    // The reads of the entry at offset, a table's first, for pass p in
    // the window its run was found in; for a record stride, the code may
    // read the record from up to the bytes the stride steps over before.
    EntryReads ReadsAt(const Pass& p, uint8_t window, uint64_t offset) const;

private:
    struct Run;
    EntryReads Reads(const Pass& p, uint8_t window, uint64_t offset, bool columns) const;
    std::vector<CodeTarget> TargetsAt(const Pass& p, uint8_t window, uint64_t offset) const;
    double Expected(const Pass& p, uint8_t window, uint64_t offset) const;
    // Whether a piece of a record stride is every few entries of a table
    // of the same pointers at a shorter stride, rising: the bytes it steps
    // over are records of that table too.
    bool EveryFewOfATable(const Pass& p, uint32_t segment, uint64_t offset, uint32_t count) const;

    const RunContext& context_;
    CodeReferenceFinder finder_;
    bool built_ = false;
};

}  // namespace tc::scan
