// The parts of the report: UTF-32LE_TO_wchar_t-eucJP in detail, the pair
// matrix, thread scaling, the run kernels' stages, the tables of every
// module and the command.
#ifndef ICV_BENCH_SECTIONS_H
#define ICV_BENCH_SECTIONS_H

#include "corpora.h"

#include <string>
#include <vector>

namespace bench {

// The module measured in detail since the benchmark began.
inline const char *const kFlagship = "UTF-32LE_TO_wchar_t-eucJP";

struct Options {
    fs::path man_dir = "/usr/share/man/ja";
    fs::path cache_dir = ICV_BENCH_CACHE_DIR;
    fs::path module_dir = ICV_BENCH_MODULE_DIR;
    // The same modules from another build, timed in the same rounds (none if empty).
    fs::path baseline_dir;
    size_t min_chars = 4u << 20; // the detailed table's corpora
    double slice = 0.05;
    int rounds = 9;
    size_t matrix_chars = 1u << 20; // the matrix's and the threads' corpora
    double matrix_slice = 0.01;
    int matrix_rounds = 5;
    std::vector<int> threads = {1, 2, 4, 8};
    std::string pair; // only this module
    std::string sections = "detail,matrix,threads,tables,command";
    // The command section (bench/command.sh): the text's size in MB, the
    // runs each time is the best of, the page-cache file's size in MiB.
    size_t command_mb = 1000;
    int command_runs = 3;
    size_t command_copy_mib = 4096;
    bool markdown = false;
    std::string write_doc; // --write-doc: the document the tables go into
    bool smoke = false;

    bool wants(const std::string &section) const;
};

// Each returns false if a conversion failed or results that must agree differ.
// `baseline`: the modules of --baseline-dir, or null.
bool run_detail(const Options &o, const Family &family, const Family *baseline, const ManText &man);
bool run_matrix(const Options &o, const Family &family, const Family *baseline,
                std::vector<MatrixCorpus> &corpora, const std::vector<Pair> &pairs);
bool run_threads(const Options &o, const Family &family, const MatrixCorpus &prose,
                 const std::vector<Pair> &pairs);
// Each run kernel's stages beside the whole kernel and its module (stages.cpp).
bool run_stages(const Options &o, const Family &family, const MatrixCorpus &prose);
void print_tables(const Options &o, const Family &family, const std::vector<std::string> &modules);
// icvconv against its targets and the peer commands (bench/command.sh);
// false if the script could not run.
bool run_command(const Options &o);

} // namespace bench

#endif
