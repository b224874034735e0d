// icvconv's options.
#include "icvconv_options.h"

#include "icvconv_escape.h"
#include "icvconv_messages.h"
#include "icvconv_parallel.h"

#include <icv/icvhost.h>

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <strings.h>

#ifndef ICV_VERSION
// The fallback has to be a string literal, as any value given by the build must be, because the -V
// text joins it to its neighbours at compile time.
#define ICV_VERSION "unknown"
#endif

namespace icvconv {

// Tests for >= 0 because --unmapped=question is stored as 0: asking for the default by name still
// counts as a choice. Suffixes need no test of their own, since take_suffixes turns //IGNORE into
// discard and //TRANSLIT into unmapped. Of the raw flags, only the bits in BHV_NONID_POLICIES
// count.
bool Options::unmapped_chosen() const {
    return unmapped >= 0 || discard || (raw_flags & BHV_NONID_POLICIES) != 0;
}

// Zero can stand for "not given" because parse_args refuses -j 0.
unsigned Options::jobs_or_cores() const { return jobs != 0 ? jobs : available_cores(); }

// Bits are only ever added to the --flags word. An --illegal=fail or --unmapped=question, both 0,
// therefore overrides -c but does not clear a policy bit that --flags set.
int Options::flags() const {
    int f = raw_flags;
    // A policy given by name wins over -c, and for its own kind only: -c --illegal=hex writes
    // illegal bytes as hex while characters without a mapping are still dropped. The value -1, not
    // 0, means that none was given.
    f |= illegal >= 0 ? illegal : (discard ? BHV_ILSEQ_DISCARD : 0);
    f |= unmapped >= 0 ? unmapped : (discard ? BHV_NONID_DISCARD : 0);
    // As in iconv, -c with transliteration drops what it cannot take.
    if (unmapped == BHV_NONID_TRANSLIT && discard) f |= BHV_NONID_DISCARD;
    if (restore) f |= BHV_RESTORE_FLAGS;
    return f;
}

namespace {

// Callers rely on this not returning: the last cases of the option switch have no break, and the
// checks after the loop go straight on to use what was just tested.
[[noreturn]] void usage_error(const std::string &what) {
    message(what);
    message("Try 'icvconv --help' for more information.");
    std::exit(kExitTrouble);
}

// Writes what --help and --version print and ends the program: a write
// that fails (a full disk, /dev/full) is an error, as for -l.
[[noreturn]] void print_and_exit(const char *text) {
    // The result of fputs is not looked at, because a failed write leaves the stream's error mark
    // set for ferror below. The flush is needed since a short text may sit in the buffer until
    // exit, where a failure would no longer change the status.
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // errno is copied first, as building and writing the message may change it. A reader that
        // has gone away (EPIPE) gets no message, but the exit status still tells of the failure.
        const int err = errno;
        if (err != EPIPE) message(std::string("cannot write output: ") + std::strerror(err));
        std::exit(kExitTrouble);
    }
    std::exit(kExitOk);
}

// One literal made of adjacent pieces, so ICV_HOST_MODULE_DIR_ENV must be a string literal too.
// The figures and policy names are typed by hand: the 32768 has to follow kDefaultReadSize, and
// the policies have to follow the comparisons in parse_args.
const char kHelp[] =
    "Usage: icvconv -f FROM -t TO [OPTION...] [FILE...]\n"
    "       icvconv -l\n"
    "       icvconv --guess [FILE...]\n"
    "Convert FILEs (standard input when none, or for '-') from code FROM to\n"
    "code TO and write the result to standard output.\n"
    "\n"
    "  -f, --from-code=NAME    input code, e.g. UTF-32LE; 'auto' guesses each\n"
    "                          input's code first (see --guess)\n"
    "  -t, --to-code=NAME      output code, e.g. wchar_t-eucJP; a trailing\n"
    "                          //IGNORE acts as -c, //TRANSLIT as --unmapped=translit\n"
    "  -o, --output=FILE       write to FILE instead of standard output\n"
    "  -l, --list              list the available conversions and the aliases\n"
    "                          of the codes\n"
    "  -c                      drop what cannot be converted (illegal input and\n"
    "                          characters without a mapping)\n"
    "      --illegal=POLICY    illegal input: fail (default), discard, replace\n"
    "                          (with '?'; also an incomplete character at the end),\n"
    "                          hex (write each byte as IL--XX)\n"
    "      --unmapped=POLICY   characters without a mapping: question (default,\n"
    "                          write '?'), discard, hex (NI--XX), translit (the\n"
    "                          locale's transliterations and the Japanese ones,\n"
    "                          '?' for what has none, or dropped with -c),\n"
    "                          escape-u (\\u2014, \\U0001F600), escape-xml (&#x2014;),\n"
    "                          escape-xml-dec (&#8212;), escape-cpoint ({U+2014});\n"
    "                          escapes name the character and are not restored;\n"
    "                          without a chosen policy, characters replaced by '?'\n"
    "                          are reported and the exit status is 1\n"
    "      --restore-hex       turn IL--XX and NI--XX text in the input back into\n"
    "                          the byte it names\n"
    "      --flags=N           raw behaviour flag word (decimal, 0x hex or 0 octal),\n"
    "                          combined with the options above\n"
    "      --stats             report on standard error what did not convert\n"
    "                          identically: characters without a mapping, illegal\n"
    "                          input, an incomplete end\n"
    "  -s, --silent            do not report replaced characters (the exit status\n"
    "                          stays 1), nor name the files --in-place edits\n"
    "      --verbose           name each input on standard error as it starts\n"
    "      --guess             print each input's code and line ends, as guessed,\n"
    "                          one line per input, and convert nothing\n"
    "      --add-bom           begin the output with a byte-order mark (UTF-8,\n"
    "                          UTF-16 and UTF-32 output only)\n"
    "      --remove-bom        drop a leading byte-order mark of Unicode input also\n"
    "                          when the output is Unicode (it is always dropped,\n"
    "                          as a signature, when the output is not)\n"
    "      --explain           write a readable table of what became of each input\n"
    "                          unit instead of the converted output\n"
    "      --buffer-size=N     read N bytes at a time (default 32768)\n"
    "      --newline=lf|crlf|cr  make every line end (LF, CRLF, CR) of the output\n"
    "                          this one; -Lu, -Lw, -Lm as in nkf\n"
    "      --in-place          replace each FILE by its conversion, through a\n"
    "                          temporary file; a FILE that fails is left as it was\n"
    "      --keep-time         with --in-place, keep each FILE's times\n"
    "  -j, --jobs=N            convert a large regular FILE on N threads (default:\n"
    "                          one a processor available; the output is the same)\n"
    "      --overwrite         --in-place --keep-time, as in nkf\n"
    "  -?, --help              display this help and exit\n"
    "  -V, --version           output version information and exit\n"
    "\n"
    "Code names match in any case, and common aliases work (utf8, EUC-JP,\n"
    "SJIS, Shift_JIS, UCS-4LE, ISO2022JP, ...; see -l).  Byte offsets in\n"
    "messages count from where icvconv began reading that input: the start\n"
    "of a file, or where standard input stood.\n"
    "The module directory is " ICV_HOST_MODULE_DIR_ENV " when set, else the installed one.\n"
    "Exit status: 0 if all input was converted, 1 if some could not be (or\n"
    "characters were replaced without a chosen policy), 2 for usage, file,\n"
    "module and output errors.\n";

// Reads the whole of s as one number from 0 to max and leaves out alone when it returns false.
// Base 0 lets the prefix choose: "10" is 10, "0x10" is 16 and "010" is 8.
bool parse_number(const char *s, unsigned long long max, unsigned long long &out) {
    // strtoull takes a minus sign and negates in unsigned arithmetic, so "-18446744073709551615"
    // would come out as 1 and pass the range check. A sign in front is refused before it gets
    // there.
    if (s == nullptr || *s == '\0' || *s == '-' || *s == '+') return false;
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success; a value left from an
    // earlier call would make a good number fail.
    errno = 0;
    const unsigned long long v = std::strtoull(s, &end, 0);
    // Text left after the digits is an error, so "64k" is refused rather than read as 64.
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// Splits iconv-style suffixes off the target code.
void take_suffixes(Options &o) {
    // Takes one suffix a turn, from the end: "SJIS//TRANSLIT//IGNORE" first sets discard, then the
    // transliteration policy, and leaves "SJIS". Each turn shortens the name, so the loop ends
    // once no "//" is left.
    for (;;) {
        const auto at = o.to.rfind("//");
        if (at == std::string::npos) return;
        std::string suffix = o.to.substr(at + 2);
        // Only the copy is put in upper case; the error below quotes the suffix as it was typed.
        // The cast matters because toupper is undefined for negative char values.
        for (auto &c : suffix)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (suffix == "IGNORE")
            o.discard = true;
        else if (suffix == "TRANSLIT") {
            // An explicit --unmapped wins over //TRANSLIT, including --unmapped=question, which is
            // 0 and not -1.
            if (o.unmapped < 0) o.unmapped = BHV_NONID_TRANSLIT;
        } else if (!suffix.empty())
            usage_error("unknown suffix '//" + o.to.substr(at + 2) + "' in target code");
        // The suffix goes together with its slashes, so a bare trailing "//" is simply dropped.
        o.to.erase(at);
    }
}

} // namespace

// Works in two steps: the loop records each option by itself, and the checks between options
// follow, when all are known, so their order on the command line does not matter. A value option
// given twice keeps the last value. Problems end the program here, so a caller gets only options
// that passed.
Options parse_args(int argc, char **argv) {
    enum {
        // Long options without a short form start at 256, above every character, so they cannot
        // collide with a short option's letter. The default case below relies on the same
        // boundary.
        kIllegal = 256,
        kUnmapped,
        kRestore,
        kFlags,
        kStats,
        kExplain,
        kBufferSize,
        kVerbose,
        kHelpOption,
        kNewline,
        kInPlace,
        kOverwrite,
        kKeepTime,
        kGuess,
        kAddBom,
        kRemoveBom,
    };
    // More threads than this would only wait for one another.
    constexpr unsigned long long kMaxJobs = 1024;
    // A null flag pointer makes getopt_long return the last member, so entries that carry a letter
    // share the case of the short option. The row of zeros marks the end of the table and must
    // stay last.
    static const option longopts[] = {
        {"from-code", required_argument, nullptr, 'f'},
        {"to-code", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},
        {"list", no_argument, nullptr, 'l'},
        {"illegal", required_argument, nullptr, kIllegal},
        {"unmapped", required_argument, nullptr, kUnmapped},
        {"restore-hex", no_argument, nullptr, kRestore},
        {"flags", required_argument, nullptr, kFlags},
        {"stats", no_argument, nullptr, kStats},
        {"silent", no_argument, nullptr, 's'},
        {"explain", no_argument, nullptr, kExplain},
        {"buffer-size", required_argument, nullptr, kBufferSize},
        {"verbose", no_argument, nullptr, kVerbose},
        {"help", no_argument, nullptr, kHelpOption},
        {"guess", no_argument, nullptr, kGuess},
        {"add-bom", no_argument, nullptr, kAddBom},
        {"remove-bom", no_argument, nullptr, kRemoveBom},
        {"version", no_argument, nullptr, 'V'},
        {"newline", required_argument, nullptr, kNewline},
        {"in-place", no_argument, nullptr, kInPlace},
        {"overwrite", no_argument, nullptr, kOverwrite},
        {"keep-time", no_argument, nullptr, kKeepTime},
        {"jobs", required_argument, nullptr, 'j'},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    // Keeps getopt_long from printing messages of its own; errors are worded by usage_error
    // instead.
    opterr = 0;
    int c;
    // The leading ':' has a missing argument reported as ':' instead of '?', which gives it a
    // message of its own. L takes an argument, so -Lu arrives as 'L' with "u".
    while ((c = getopt_long(argc, argv, ":f:t:o:lcsVL:j:", longopts, nullptr)) != -1) {
        // optarg is null for options without an argument, and a string_view must not be built from
        // a null pointer.
        const std::string_view arg = optarg ? optarg : "";
        switch (c) {
        case 'f':
            o.from = optarg;
            break;
        case 't':
            o.to = optarg;
            break;
        case 'o':
            // An empty name is a mistake (an unset variable), not standard output.
            if (arg.empty()) usage_error("the output file name is empty");
            o.output = optarg;
            break;
        case 'l':
            o.list = true;
            break;
        case 'c':
            o.discard = true;
            break;
        case 's':
            o.silent = true;
            break;
        case kIllegal:
            if (arg == "fail")
                o.illegal = 0;
            else if (arg == "discard")
                o.illegal = BHV_ILSEQ_DISCARD;
            else if (arg == "replace")
                o.illegal = BHV_REPLACE_INVALID;
            else if (arg == "hex")
                o.illegal = BHV_ILSEQ_HEX;
            else
                usage_error("invalid --illegal policy '" + std::string(arg) +
                            "' (fail, discard, replace or hex)");
            break;
        case kUnmapped:
            if (arg == "question")
                o.unmapped = 0;
            else if (arg == "discard")
                o.unmapped = BHV_NONID_DISCARD;
            else if (arg == "hex")
                o.unmapped = BHV_NONID_HEX;
            else if (arg == "translit")
                o.unmapped = BHV_NONID_TRANSLIT;
            else if (arg == "escape-u")
                o.unmapped = BHV_NONID_ESCAPE_U;
            else if (arg == "escape-xml")
                o.unmapped = BHV_NONID_ESCAPE_XML;
            else if (arg == "escape-xml-dec")
                o.unmapped = BHV_NONID_ESCAPE_XML_DEC;
            else if (arg == "escape-cpoint")
                o.unmapped = BHV_NONID_ESCAPE_CPOINT;
            else
                usage_error("invalid --unmapped policy '" + std::string(arg) +
                            "' (question, discard, hex, translit, escape-u, escape-xml,"
                            " escape-xml-dec or escape-cpoint)");
            break;
        case kRestore:
            o.restore = true;
            break;
        case kFlags: {
            unsigned long long v = 0;
            // The limit is 32 bits, so that the narrowing below loses nothing.
            if (!parse_number(optarg, 0xFFFFFFFFull, v))
                usage_error("invalid flag word '" + std::string(arg) + "'");
            // Goes through uint32_t to keep the bit pattern: 0xFFFFFFFF, too large for an int,
            // becomes -1 with all 32 bits set.
            o.raw_flags = static_cast<int>(static_cast<uint32_t>(v));
            break;
        }
        case kStats:
            o.stats = true;
            break;
        case kExplain:
            o.explain = true;
            break;
        case kBufferSize: {
            unsigned long long v = 0;
            // parse_number has only an upper limit, so zero is refused separately.
            if (!parse_number(optarg, kMaxReadSize, v) || v == 0)
                usage_error("invalid buffer size '" + std::string(arg) + "' (1 to " +
                            std::to_string(kMaxReadSize) + ")");
            o.read_size = static_cast<size_t>(v);
            break;
        }
        case kVerbose:
            o.verbose = true;
            break;
        case kNewline:
        // Both spellings are brought to nkf's letter, but each accepts only its own: --newline=u
        // and -Llf match nothing and end in the error for the option used.
        case 'L': {
            // nkf's -Lu, -Lw and -Lm, or the names.
            const std::string_view v = c == 'L'        ? arg
                                       : arg == "lf"   ? "u"
                                       : arg == "crlf" ? "w"
                                       : arg == "cr"   ? "m"
                                                       : "";
            if (v == "u")
                o.newline = Newline::lf;
            else if (v == "w")
                o.newline = Newline::crlf;
            else if (v == "m")
                o.newline = Newline::cr;
            else if (c == 'L')
                usage_error("invalid line mode '-L" + std::string(arg) + "' (-Lu, -Lw or -Lm)");
            else
                usage_error("invalid --newline '" + std::string(arg) + "' (lf, crlf or cr)");
            break;
        }
        case kInPlace:
            o.in_place = true;
            break;
        case kOverwrite:
            // Sets the same two fields as the separate options, so the --in-place checks at the
            // end cover --overwrite as well.
            o.in_place = o.keep_time = true;
            break;
        case kKeepTime:
            o.keep_time = true;
            break;
        case 'j': {
            unsigned long long v = 0;
            if (!parse_number(optarg, kMaxJobs, v) || v == 0)
                usage_error("invalid number of jobs '" + std::string(arg) + "' (1 to " +
                            std::to_string(kMaxJobs) + ")");
            o.jobs = static_cast<unsigned>(v);
            break;
        }
        case kGuess:
            o.guess = true;
            break;
        case kAddBom:
            o.add_mark = true;
            break;
        case kRemoveBom:
            o.remove_mark = true;
            break;
        case kHelpOption:
            // No break is needed here or in the cases below, since none of the functions they end
            // in returns.
            print_and_exit(kHelp);
        case 'V':
            print_and_exit("icvconv (icv) " ICV_VERSION "\n");
        case ':':
            // An argument can only be missing when the option is the last word, and getopt_long
            // has already stepped past it, so optind - 1 is that word.
            usage_error(std::string("option '") + argv[optind - 1] + "' needs an argument");
        default:
            // '?' is not in the option string, so -? arrives as an unknown option, told apart from
            // real mistakes by optopt.
            if (optopt == '?') // -?, as iconv(1) takes it
                print_and_exit(kHelp);
            // A bad short option leaves its letter in optopt, which is all that is named when it
            // stood in a group such as -cx. An unknown long option leaves 0, and one like
            // --stats=1, which takes no argument, leaves its number from 256 up; for these the
            // whole word is shown.
            if (optopt != 0 && optopt < 256)
                usage_error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
            usage_error(std::string("unrecognized option '") + argv[optind - 1] + "'");
        }
    }
    // What getopt_long did not take as options or their arguments starts at optind. A "-" is among
    // these and stays in the list as a name.
    for (int i = optind; i < argc; ++i)
        o.files.emplace_back(argv[i]);
    if (o.list && !o.files.empty())
        usage_error("-l takes no operand, but got " + quoted(o.files.front()));
    if (o.guess && o.list) usage_error("--guess and -l do not go together");
    // Listing and guessing need no codes, so -f and -t may be absent there; if given, they are not
    // examined, and auto_from stays false.
    if (!o.list && !o.guess) {
        if (o.from.empty() || o.to.empty()) usage_error("both -f FROM and -t TO are needed");
        // Must come after the option loop: only then is it known whether an --unmapped, perhaps
        // later on the line than -t, takes precedence over //TRANSLIT.
        take_suffixes(o);
        // Matches in any case, so -f AUTO works too; from itself keeps the word as typed.
        o.auto_from = strcasecmp(o.from.c_str(), "auto") == 0;
    }
    if (o.in_place) {
        // Each FILE is its own output; nothing else may be one.
        if (!o.output.empty()) usage_error("--in-place and -o cannot go together");
        if (o.explain) usage_error("--in-place and --explain cannot go together");
        if (o.files.empty()) usage_error("--in-place needs a FILE");
        // The whole list is checked before parse_args returns, so a "-" among several names stops
        // the run before the first of them is edited.
        for (const auto &f : o.files)
            if (f == "-") usage_error("--in-place cannot edit standard input");
    } else if (o.keep_time) {
        usage_error("--keep-time goes with --in-place");
    }
    return o;
}

} // namespace icvconv
