// SPDX-License-Identifier: MIT
// Profile files: the Windows private-profile behaviour, key-by-key and through ProfileDocument.
#include "platform/ProfileFile.h"
#include "platform/FileAccess.h"

#include "support/TempFolder.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using platform::ProfileDocument;
using platform::ReadProfileSectionNames;
using platform::ReadProfileString;
using platform::WriteProfileString;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Root may write where the permissions say no (so may Wine run as root).
bool CanStillWrite(const std::string& file) {
    // Append mode opens the file for writing without truncating it, so the probe leaves the
    // contents as they are.
    std::ofstream probe(file, std::ios::binary | std::ios::app);
    return probe.is_open();
}

#if defined(_WIN32)
// What a profile file holds, sections and keys with their values in file order, whatever its
// layout: on Windows the key-by-key writes are the system's, which lays the file out in its own
// way (Wine, for one, rewrites every line end as CR LF and drops blank lines).
std::string Contents(const std::string& text) {
    // The text is rebuilt from our own parser, so two files compare equal when their sections,
    // keys and values match in order, whatever their line ends or blank lines.
    TempFolder folder;
    WriteFile(folder.File("contents.ini"), text);
    ProfileDocument document;
    document.Load(folder.File("contents.ini"));
    std::string contents;
    for (const std::string& section : document.SectionNames()) {
        contents += "[" + section + "]\n";
        for (const std::string& key : document.Keys(section)) {
            contents += key + "=" + document.Get(section, key, "") + "\n";
        }
    }
    return contents;
}
#endif

// ---------------------------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char* name;
    std::optional<std::string> file; // nullopt: no file
    const char* section;
    const char* key;
    const char* defaultValue;
    std::string expected;
    // The size counts the terminating zero: 4 gives "abc", 1 gives the empty string.
    size_t bufferSize = platform::kProfileValueBuffer;
    // What the system's GetPrivateProfileStringA gives on Windows where it differs (the
    // document, our own code, still gives expected).
    const char* onWindows = nullptr;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

// Section and key names match without case and with surrounding blanks trimmed; the first matching
// section and key win, and a later section of the same name is not searched. Matching outer quotes
// are removed before the cut, comment lines and lines without '=' are no keys, keys above the
// first section are not found, an empty value is returned rather than the default, and any
// line-end style is read, but a file with no line end at all holds no key. A leading UTF-8 byte
// order mark and stray binary bytes around a valid section do not hide it.
const ReadCase kReadCases[] = {
    {"KeyAndSectionInOtherCase", "[Camera]\r\nExposure=100\r\n", "cAMERA", "EXPOSURE", "d", "100"},
    {"MissingKeyGivesDefault", "[Camera]\r\nExposure=100\r\n", "Camera", "Gain", "d", "d"},
    {"MissingSectionGivesDefault", "[Camera]\r\nExposure=100\r\n", "Other", "Exposure", "d", "d"},
    {"MissingFileGivesDefault", std::nullopt, "Camera", "Exposure", "d", "d"},
    {"EmptyFileGivesDefault", "", "Camera", "Exposure", "d", "d"},
    {"LongValueCutTo4093", "[S]\nk=" + std::string(5000, 'x') + "\n", "S", "k", "", std::string(4093, 'x')},
    {"LongDefaultCutTo4093", "", "S", "k", nullptr, std::string(4093, 'y')},
    {"SmallBufferCutsValue", "[S]\nk=abcdef\n", "S", "k", "", "abc", 4},
    {"BufferOfOneGivesEmpty", "[S]\nk=abcdef\n", "S", "k", "", "", 1},
    {"DoubleQuotesRemoved", "[S]\nk=\"  a b  \"\n", "S", "k", "", "  a b  "},
    {"SingleQuotesRemoved", "[S]\nk='x'\n", "S", "k", "", "x"},
    {"QuotesRemovedBeforeCut", "[S]\nk=\"abcdef\"\n", "S", "k", "", "abc", 4},
    {"MismatchedQuotesKept", "[S]\nk=\"x'\n", "S", "k", "", "\"x'"},
    {"LoneQuoteKept", "[S]\nk=\"\n", "S", "k", "", "\""},
    {"EmptyQuotesGiveEmpty", "[S]\nk=\"\"\n", "S", "k", "d", ""},
    {"BlanksAroundNamesAndValueTrimmed", "  [  Cam 1  ]  \n \t Key A \t=  \t v  w \t \n", "Cam 1", "Key A",
     "", "v  w"},
    {"BlanksAroundQueryNamesIgnored", "[Cam]\nKey=v\n", " Cam ", " Key\t", "", "v"},
    {"EmptyValueIsNotDefault", "[S]\nk=\n", "S", "k", "d", ""},
    {"ValueMayHoldEqualsSign", "[S]\nk=a=b\n", "S", "k", "", "a=b"},
    // Wine's profile functions strip trailing spaces from the default, not tabs.
    {"DefaultLosesTrailingBlanks", "", "S", "k", "abc \t ", "abc", platform::kProfileValueBuffer, "abc \t"},
    {"CommentLineIsNoKey", "[S]\n;k=1\n", "S", "k", "d", "d"},
    {"IndentedCommentIsNoKey", "[S]\n   ;k=1\n", "S", "k", "d", "d"},
    {"KeyAfterCommentFound", "[S]\n;k=1\nk=2\n", "S", "k", "d", "2"},
    {"CommentedSectionIsNoSection", ";[S]\nk=1\n", "S", "k", "d", "d"},
    {"KeysBeforeFirstSectionNotFound", "k=1\n[S]\n", "S", "k", "d", "d"},
    {"FirstOfTwoKeysWins", "[S]\nk=1\nK=2\n", "S", "k", "", "1"},
    {"FirstOfTwoSectionsWins", "[S]\na=1\n[s]\nb=2\n", "S", "b", "d", "d"},
    {"LineWithoutEqualsIsNoKey", "[S]\nk\n", "S", "k", "d", "d"},
    {"SectionNameUpToLastBracket", "[a]b]\nk=1\n", "a]b", "k", "", "1"},
    {"CrLfLineEnds", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "", "w"},
    {"LfLineEnds", "[S]\nk=v\nj=w\n", "S", "j", "", "w"},
    {"MixedLineEnds", "[S]\r\nk=v\nj=w\r\n", "S", "k", "", "v"},
    {"NoFinalLineEnd", "[S]\r\nk=v", "S", "k", "", "v"},
    {"NoLineEndsAtAll", "[S] k=v", "S", "k", "d", "d"},
    {"Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "", "v"},
    {"BinaryGarbage", std::string("\x00\xff\xfe\x01[\x80=\x00\x00\x1b", 11) + std::string(3000, '\x07'), "S",
     "k", "d", "d"},
    {"GarbageAroundValidSection", std::string("\x00\xff\x01\n[S]\nk=v\n\x00\x02", 14), "S", "k", "d", "v"},
};

// Each case gets its own temporary folder.
class ProfileRead : public testing::TestWithParam<ReadCase> {
protected:
    TempFolder mFolder;
};

TEST_P(ProfileRead, GivesValueOrDefault) {
    const ReadCase& c = GetParam();
    const std::string file = mFolder.File("read.ini");
    // A nullopt file writes nothing, for the missing-file case.
    if (c.file) {
        WriteFile(file, *c.file);
    }
    // A null default becomes 5000 'y' bytes, long enough for the cut that the LongDefaultCutTo4093
    // case pins.
    const std::string defaultValue = c.defaultValue != nullptr ? c.defaultValue : std::string(5000, 'y');
#if defined(_WIN32)
    // onWindows only replaces what the system call must give; the document below is still held to
    // expected.
    const std::string expected = c.onWindows != nullptr ? c.onWindows : c.expected;
#else
    const std::string& expected = c.expected;
#endif
    EXPECT_EQ(ReadProfileString(file, c.section, c.key, defaultValue, c.bufferSize), expected);

    ProfileDocument document;
    // Load succeeds for any existing file, an empty one included, and fails only when the file is
    // missing.
    EXPECT_EQ(document.Load(file), c.file.has_value());
    EXPECT_EQ(document.Get(c.section, c.key, defaultValue, c.bufferSize), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Writing: every case runs key by key (WriteProfileString) and through one ProfileDocument; both
// must give the expected file.

struct Write {
    const char* section;
    const char* key;
    const char* value; // null removes the key
};

// One write scenario: the starting file (nullopt for none), the writes in order, and the exact
// bytes both routes must produce.
struct WriteCase {
    const char* name;
    std::optional<std::string> file;
    std::vector<Write> writes;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) {
    return out << c.name;
}

// An existing key is rewritten in place, keeping its own spelling; a new key goes right after the
// section's last key line, before blank lines and comments; a new section is appended at the end.
// The file's line-end style is kept, and a new file uses CR LF. A same-value write leaves the line
// untouched, a null value removes the key and may uncover a duplicate below, line breaks inside a
// value become blanks, and a key that could not read back (holding '=' or starting with ';' or
// '[') is refused.
const WriteCase kWriteCases[] = {
    {"NewFileGetsCrLf", std::nullopt, {{"S", "k", "v"}, {"S", "j", "w"}}, "[S]\r\nk=v\r\nj=w\r\n"},
    {"ExistingKeyKeptInPlace", "[S]\na=1\nb=2\nc=3\n", {{"S", "b", "20"}}, "[S]\na=1\nb=20\nc=3\n"},
    {"KeyInOtherCaseKeepsItsSpelling",
     "[Cam]\nExposure=1\n",
     {{"CAM", "EXPOSURE", "2"}},
     "[Cam]\nExposure=2\n"},
    {"NewKeyAtEndOfSectionBeforeBlankLines",
     "[A]\na=1\n\n\n[B]\nb=1\n",
     {{"a", "x", "9"}},
     "[A]\na=1\nx=9\n\n\n[B]\nb=1\n"},
    {"NewKeyAfterLastKeyLineBeforeComment",
     "[A]\na=1\n; about B\n[B]\n",
     {{"A", "x", "9"}},
     "[A]\na=1\nx=9\n; about B\n[B]\n"},
    {"NewKeysKeepTheirOrder",
     "[A]\na=1\n\n",
     {{"A", "z", "1"}, {"A", "m", "2"}, {"A", "b", "3"}},
     "[A]\na=1\nz=1\nm=2\nb=3\n\n"},
    {"NewKeyInLastSectionBeforeTrailingBlanks",
     "[A]\r\na=1\r\n\r\n",
     {{"A", "b", "2"}},
     "[A]\r\na=1\r\nb=2\r\n\r\n"},
    {"EmptySectionGetsKeyAfterHeader", "[A]\n\n[B]\n", {{"A", "k", "v"}}, "[A]\nk=v\n\n[B]\n"},
    {"NewSectionAtEndOfFile", "[A]\r\na=1\r\n", {{"New", "k", "v"}}, "[A]\r\na=1\r\n[New]\r\nk=v\r\n"},
    {"NewSectionAfterFileWithoutFinalLineEnd", "[A]\na=1", {{"N", "k", "v"}}, "[A]\na=1\n[N]\nk=v\n"},
    {"LfFileStaysLf", "[A]\na=1\n", {{"A", "a", "2"}, {"B", "b", "3"}}, "[A]\na=2\n[B]\nb=3\n"},
    {"CommentsAndOddLinesKept",
     "; head\n[A]\n  ; note\nodd line\na = 1\n",
     {{"A", "a", "2"}},
     "; head\n[A]\n  ; note\nodd line\na=2\n"},
    {"SameValueLeavesLineAsItIs", "[A]\n  a =  1  \n", {{"a", "A", "1"}}, "[A]\n  a =  1  \n"},
    {"NullValueRemovesKey", "[S]\na=1\nb=2\nc=3\n", {{"S", "B", nullptr}}, "[S]\na=1\nc=3\n"},
    {"RemovingMissingKeyChangesNothing", "[S]\na=1", {{"S", "x", nullptr}, {"T", "x", nullptr}}, "[S]\na=1"},
    {"NewKeyAfterRemovedLastKey",
     "[S]\na=1\nb=2\n\n",
     {{"S", "b", nullptr}, {"S", "c", "3"}},
     "[S]\na=1\nc=3\n\n"},
    {"RemovedKeyUncoversDuplicate", "[S]\nk=1\nk=2\n", {{"S", "k", nullptr}, {"S", "k", "3"}}, "[S]\nk=3\n"},
    {"LineBreaksInValueBecomeBlanks", std::nullopt, {{"S", "k", "a\r\nb\nc"}}, "[S]\r\nk=a  b c\r\n"},
    {"KeyThatWouldNotReadBackRefused",
     "[S]\n",
     {{"S", "a=b", "1"}, {"S", ";c", "1"}, {"S", "[x", "y]"}},
     "[S]\n"},
    {"ByteOrderMarkKept", "\xEF\xBB\xBF[S]\r\nk=1\r\n", {{"S", "k", "2"}}, "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
};

class ProfileWrite : public testing::TestWithParam<WriteCase> {
protected:
    TempFolder mFolder;
};

TEST_P(ProfileWrite, KeyByKeyAndDocumentGiveTheSameFile) {
    const WriteCase& c = GetParam();
    const std::string keyByKey = mFolder.File("keys.ini");
    const std::string whole = mFolder.File("document.ini");
    // Both routes start from the same bytes.
    if (c.file) {
        WriteFile(keyByKey, *c.file);
        WriteFile(whole, *c.file);
    }
    bool refused = false;
    for (const Write& w : c.writes) {
        // The |= keeps any refusal among the writes.
        refused |= !WriteProfileString(keyByKey, w.section, w.key, w.value);
    }
    ProfileDocument document;
    document.Load(whole);
    for (const Write& w : c.writes) {
        if (w.value != nullptr) {
            document.Set(w.section, w.key, w.value);
        } else {
            document.RemoveKey(w.section, w.key);
        }
    }
    // Save must succeed in every case, including those where the document ends unchanged.
    ASSERT_TRUE(document.Save(whole));
#if defined(_WIN32)
    // On Windows the key-by-key route lays the file out its own way, so only sections, keys and
    // values are compared.
    EXPECT_EQ(Contents(ReadFile(keyByKey)), Contents(c.expected));
#else
    EXPECT_EQ(ReadFile(keyByKey), c.expected);
#endif
    EXPECT_EQ(ReadFile(whole), c.expected);
    // Only the case named here expects a refusal; every write in the other cases must be accepted.
    EXPECT_EQ(refused, std::string(c.name) == "KeyThatWouldNotReadBackRefused");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Section names

std::string SectionsFile(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Each name is "Section_" and four digits, so it takes 13 bytes in the list with its zero.
        text += "[Section_" + std::to_string(1000 + i) + "]\r\nk=1\r\n"; // names of 12 characters
    }
    return text;
}

// Bytes the names take in a Windows list: each with its zero, plus the final zero.
size_t ListBytes(const std::vector<std::string>& names) {
    // Starting at 1 counts the final zero, so an empty list takes 1 byte.
    size_t bytes = 1;
    for (const std::string& name : names) {
        bytes += name.size() + 1;
    }
    return bytes;
}

TEST(ProfileSectionNames, InFileOrderWithoutCase) {
    ProfileDocument document;
    // "; [c]" is a comment and "[]" lists no name; "b" and "B" are both listed in file order,
    // while HasSection matches without case.
    document.Parse("[b]\n[A]\n; [c]\n[B]\n[]\nk=1\n");
    EXPECT_EQ(document.SectionNames(), (std::vector<std::string>{"b", "A", "B"}));
    EXPECT_TRUE(document.HasSection("a"));
    EXPECT_FALSE(document.HasSection("c"));
}

// Without a buffer size every name is read, however long the list (the Windows list is read again
// into a larger buffer until it fits): lists that end just before, at and just after the first
// buffer's end, and one that takes several larger buffers.
TEST(ProfileSectionNames, ReadWithoutASizeListsEveryName) {
    TempFolder folder;
    const std::string file = folder.File("all.ini");
    const size_t first = platform::kProfileSectionNamesBuffer;
    // Six list sizes, from three bytes below the first buffer's size to two above it.
    for (size_t listBytes = first - 3; listBytes <= first + 2; ++listBytes) {
        // 157 names of 13 bytes and the final zero take 2042 bytes; the last name takes the rest.
        const std::string last(listBytes - 2042 - 1, 'L');
        WriteFile(file, SectionsFile(157) + "[" + last + "]\r\nk=1\r\n");
        // With no size given, every name must come back.
        const std::vector<std::string> names = ReadProfileSectionNames(file);
        ASSERT_EQ(names.size(), 158u) << listBytes;
        EXPECT_EQ(ListBytes(names), listBytes);
        EXPECT_EQ(names.back(), last);
    }
    WriteFile(file, SectionsFile(1000)); // 13001 bytes
    const std::vector<std::string> names = ReadProfileSectionNames(file);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names.back(), "Section_1999");
    ProfileDocument document;
    ASSERT_TRUE(document.Load(file));
    // The document lists the same names as the key-by-key read.
    EXPECT_EQ(document.SectionNames(), names);
}

TEST(ProfileSectionNames, OverflowingListIsCutToFillTheBuffer) {
    TempFolder folder;
    const std::string file = folder.File("many.ini");
    WriteFile(file, SectionsFile(300)); // 300 * 13 bytes: far more than 2056
    // With a size given, the list is cut to fit rather than read again.
    const std::vector<std::string> names = ReadProfileSectionNames(file, platform::kProfileSectionNamesBuffer);
    // 158 whole names take 158 * 13 = 2054 bytes; 1 byte is left before the final zero, too little
    // for even one character of the next name.
    ASSERT_EQ(names.size(), 158u);
    EXPECT_EQ(names.front(), "Section_1000");
    EXPECT_EQ(names.back(), "Section_1157");
    EXPECT_LE(ListBytes(names), platform::kProfileSectionNamesBuffer);

    // With room for part of a name, that part is listed and the list fills the buffer exactly.
    const std::vector<std::string> cut = ReadProfileSectionNames(file, 2056 + 5);
    // 2061 bytes, minus 2054 for the whole names and 1 for the final zero, leave 6: five
    // characters and their zero, hence "Secti" and a list of exactly 2061 bytes.
    ASSERT_EQ(cut.size(), 159u);
    EXPECT_EQ(cut.back(), "Secti");
    EXPECT_EQ(ListBytes(cut), 2056u + 5u);
}

TEST(ProfileSectionNames, EveryBufferSizeGivesAPrefixThatFits) {
    ProfileDocument document;
    document.Parse(SectionsFile(5));
    const std::vector<std::string> all = document.SectionNames();
    // Sizes from 0 to 79 cover every cut of the five names up to the whole 66-byte list.
    for (size_t size = 0; size < 80; ++size) {
        const std::vector<std::string> names = document.SectionNames(size);
        // Sizes 0 and 1 both allow only the final zero, so the bound is at least 1.
        EXPECT_LE(ListBytes(names), std::max<size_t>(size, 1)) << size;
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(all[i].compare(0, names[i].size(), names[i]), 0) << size;
            // A cut never lists an empty name, even when the byte left over would allow one.
            EXPECT_FALSE(names[i].empty());
        }
        if (names.size() < all.size() && size >= 2) {
            EXPECT_GE(ListBytes(names) + 1, size) << size; // filled, but for a name that would be empty
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Files that cannot be written, and the atomic replacement

TEST(ProfileFile, DirectoryInPlaceOfTheFile) {
    TempFolder folder;
    const std::string file = folder.File("dir.ini");
    // A directory holding a file takes the profile's place; every read and write below must fail
    // and leave it intact.
    ASSERT_TRUE(fs::create_directory(file));
    WriteFile(file + "/inside", "x");
    EXPECT_FALSE(WriteProfileString(file, "S", "k", "v"));
    EXPECT_EQ(ReadProfileString(file, "S", "k", "d"), "d");
    EXPECT_TRUE(ReadProfileSectionNames(file).empty());
    ProfileDocument document;
    EXPECT_FALSE(document.Load(file));
    document.Set("S", "k", "v");
    EXPECT_FALSE(document.Save(file));
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(ReadFile(file + "/inside"), "x");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"dir.ini"}); // no temporary file left
}

TEST(ProfileFile, MissingFolderFailsTheWrite) {
    TempFolder folder;
    // No folder is created for the missing path.
    EXPECT_FALSE(WriteProfileString(folder.File("none/x.ini"), "S", "k", "v"));
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(ProfileFile, UnwritableFolderFailsTheWrite) {
#if defined(_WIN32)
    GTEST_SKIP() << "a folder's read-only attribute does not stop writes on Windows";
#else
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
#endif
    TempFolder folder;
    const std::string file = folder.File("x.ini");
    WriteFile(file, "[S]\nk=1\n");
    // With the folder's write bits removed, nothing new can be created beside x.ini, so the
    // replacement fails although x.ini itself could still be written.
    fs::permissions(folder.Path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(WriteProfileString(file, "S", "k", "2"));
    // Owner write access is restored so that the folder can be removed at the end.
    fs::permissions(folder.Path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ReadFile(file), "[S]\nk=1\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"x.ini"});
}

TEST(ProfileFile, ReadOnlyFileIsNotReplaced) {
    TempFolder folder;
    const std::string file = folder.File("x.ini");
    WriteFile(file, "[S]\nk=1\n");
    // 0444; on Windows the read-only attribute.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Skipped where the process can write the file despite its read-only permissions.
    if (CanStillWrite(file)) {
        GTEST_SKIP() << "root may write read-only files";
    }
    EXPECT_FALSE(WriteProfileString(file, "S", "k", "2"));
    EXPECT_EQ(ReadFile(file), "[S]\nk=1\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"x.ini"});
}

TEST(ProfileFile, FailedReplaceKeepsTheOldFileAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string file = folder.File("x.ini");
    WriteFile(file, "[S]\r\nk=1\r\n");
    // The test switch makes the replacement fail before its rename; OnScopeExit turns it off even
    // if the test leaves early.
    platform::detail::SetReplaceFailsBeforeRenameForTest(true);
    const testsupport::OnScopeExit restore(
        [] { platform::detail::SetReplaceFailsBeforeRenameForTest(false); });
#if defined(_WIN32)
    // The key-by-key write is the system's there: the replacement is the whole-file update's.
    const bool written = platform::UpdateProfileFile(file, [](ProfileDocument& document) {
                             document.Set("S", "k", "2");
                         }) == platform::ProfileUpdate::kWritten;
#else
    const bool written = WriteProfileString(file, "S", "k", "2");
#endif
    // Turned off here, before the checks, so that the second write runs normally.
    platform::detail::SetReplaceFailsBeforeRenameForTest(false);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(file), "[S]\r\nk=1\r\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"x.ini"});

    // With the switch off the same write succeeds, and the CR LF layout is kept.
    EXPECT_TRUE(WriteProfileString(file, "S", "k", "2"));
    EXPECT_EQ(ReadFile(file), "[S]\r\nk=2\r\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"x.ini"});
}

TEST(ProfileFile, ReplaceKeepsPermissionsAndFollowsSymbolicLinks) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX permissions and symbolic links";
#else
    TempFolder folder;
    const std::string file = folder.File("real.ini");
    WriteFile(file, "[S]\nk=1\n");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const std::string link = folder.File("link.ini");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // The write goes through the link.
    EXPECT_TRUE(WriteProfileString(link, "S", "k", "2"));
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    // The link is still a link, so the new text went to its target instead of a plain file
    // replacing the link.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Mode 0640 survives the replacement.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(file), "[S]\nk=2\n");
#endif
}

TEST(ProfileFile, UnchangedWriteLeavesFileUntouched) {
    TempFolder folder;
    const std::string file = folder.File("x.ini");
    // Removing a key from a missing file reports success and creates no file.
    EXPECT_TRUE(WriteProfileString(file, "S", "k", nullptr)); // removing from a missing file
    EXPECT_TRUE(folder.Entries().empty());
    WriteFile(file, "[S]\nk = 1\n");
    // The same value under other spellings of the names counts as no change, so "k = 1" keeps its
    // blanks.
    EXPECT_TRUE(WriteProfileString(file, "s", "K", "1"));
    EXPECT_EQ(ReadFile(file), "[S]\nk = 1\n");
}

// ---------------------------------------------------------------------------------------------
// ProfileDocument

TEST(ProfileDocumentTest, KeysRemoveSectionAndText) {
    ProfileDocument document;
    // ";y=2" is a comment, so Keys lists x and Y only, and only once the document changes does
    // IsModified turn true.
    document.Parse("[A]\r\nx=1\r\n;y=2\r\nY=3\r\n[B]\r\nz=4\r\n\r\n[C]\r\nw=5\r\n");
    EXPECT_FALSE(document.IsModified());
    EXPECT_EQ(document.Keys("a"), (std::vector<std::string>{"x", "Y"}));
    document.RemoveSection("b");
    EXPECT_TRUE(document.IsModified());
    EXPECT_FALSE(document.HasSection("B"));
    EXPECT_EQ(document.Get("B", "z"), std::nullopt);
    // Section B goes together with the blank line after it.
    EXPECT_EQ(document.Text(), "[A]\r\nx=1\r\n;y=2\r\nY=3\r\n[C]\r\nw=5\r\n");
    document.Set("B", "z", "6");
    // A new section is appended at the end, using the file's CR LF line ends.
    EXPECT_EQ(document.Text(), "[A]\r\nx=1\r\n;y=2\r\nY=3\r\n[C]\r\nw=5\r\n[B]\r\nz=6\r\n");
}

TEST(ProfileDocumentTest, DefaultConstructedDocumentWorks) {
    ProfileDocument document;
    // With no default, a missing key gives nullopt.
    EXPECT_EQ(document.Get("S", "k"), std::nullopt);
    EXPECT_TRUE(document.SectionNames().empty());
    document.Set("S", "k", "v");
    EXPECT_EQ(document.Get("s", "K"), "v");
    EXPECT_EQ(document.Text(), "[S]\r\nk=v\r\n");
}

TEST(ProfileDocumentTest, FourHundredKeysRoundTripThroughRewrites) {
    TempFolder folder;
    const std::string file = folder.File("params.ini");
    const auto key = [](int i) { return "Parameter" + std::to_string(i); };
    // The first save creates the file; later saves rewrite it as the driver does.
    ProfileDocument first;
    for (int i = 0; i < 400; ++i) {
        // 400 keys spread over Camera0 to Camera3, 100 in each.
        first.Set("Camera" + std::to_string(i % 4), key(i), std::to_string(i));
    }
    ASSERT_TRUE(first.Save(file));

    for (int round = 0; round < 3; ++round) {
        ProfileDocument save;
        save.Load(file);
        for (int i = 0; i < 400; ++i) {
            // Section names in another case must reach the existing sections, not add new ones;
            // the count of 4 below checks this.
            save.Set("camera" + std::to_string(i % 4), key(i), std::to_string(i * 3 + round));
        }
        ASSERT_TRUE(save.Save(file));
        ProfileDocument restore;
        ASSERT_TRUE(restore.Load(file));
        EXPECT_EQ(restore.SectionNames().size(), 4u);
        for (int i = 0; i < 400; ++i) {
            // The read uses a third spelling of the section names.
            ASSERT_EQ(restore.Get("CAMERA" + std::to_string(i % 4), key(i), ""),
                      std::to_string(i * 3 + round));
        }
    }
}

// Random documents and random changes: changing one document step by step gives the same text as
// reading the text back before every step (as key-by-key calls do), and the text reads back as
// the same document.
TEST(ProfileDocumentTest, DocumentMatchesKeyByKeyOnRandomInput) {
    // Tokens include brackets, '=', ';', both quote kinds, blanks, both line ends, a NUL byte and
    // a high byte, so many texts are malformed.
    const std::vector<std::string> tokens{
        "[",    "]",     "=",       ";",    "a",  "A",  "b", "B",
        "c",    " ",     "\t",      "\r\n", "\n", "\"", "'", std::string(1, '\0'),
        "\xff", "[a]\n", "[B]\r\n", "a=1\n"};
    // The names include padded, empty and unreadable ones (holding '[', '=' or a leading ';') that
    // writes must refuse.
    const std::vector<std::string> names{"a", "A", "b", " b ", "c", "", "[a", "a=b", ";a"};
    const std::vector<std::string> values{"1", "\"q\"", " x ", "", "y]", "a\nb", "=", "[c]"};
    uint32_t seed = 12345;
    // A fixed-seed linear congruential step, so every run sees the same 300 documents; the shift
    // drops the weakest low bits before the modulo.
    const auto next = [&seed](size_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<size_t>((seed >> 8) % n);
    };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Each document has 0 to 39 tokens.
        for (size_t i = next(40); i > 0; --i) {
            text += tokens[next(tokens.size())];
        }
        ProfileDocument document;
        document.Parse(text);
        std::string keyByKey = text;
        bool rewritten = false; // until a change, the file keeps its bytes (mixed line ends too)
        for (int step = 0; step < 8; ++step) {
            const std::string& section = names[next(names.size())];
            const std::string& key = names[next(names.size())];
            const std::string& value = values[next(values.size())];
            // op 0 and 1 both set, so a Set is twice as likely as either removal.
            const size_t op = next(4);
            ProfileDocument fresh;
            // fresh is parsed again from the current text at every step, as a key-by-key call
            // reloads the file each time.
            fresh.Parse(keyByKey);
            for (ProfileDocument* d : {&document, &fresh}) {
                if (op < 2) {
                    d->Set(section, key, value);
                } else if (op == 2) {
                    d->RemoveKey(section, key);
                } else {
                    d->RemoveSection(section);
                }
            }
            // keyByKey advances only when that step changed something.
            if (fresh.IsModified()) {
                keyByKey = fresh.Text();
                rewritten = true;
            }
            // The step-by-step document must report a change exactly from the first step that
            // rewrote the text.
            ASSERT_EQ(document.IsModified(), rewritten) << "round " << round << " step " << step;
            if (rewritten) {
                // Texts are compared only once rewritten; before that, both still hold the
                // original bytes.
                ASSERT_EQ(document.Text(), keyByKey) << "round " << round << " step " << step;
            }
            ProfileDocument reread;
            reread.Parse(keyByKey);
            // Every pair of names must read the same from both documents, which proves the text
            // reads back as the same document.
            for (const std::string& s : names) {
                for (const std::string& k : names) {
                    ASSERT_EQ(document.Get(s, k), reread.Get(s, k)) << "round " << round;
                }
                ASSERT_EQ(document.Keys(s), reread.Keys(s));
            }
            ASSERT_EQ(document.SectionNames(), reread.SectionNames());
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Files as Windows writes them: UTF-16 LE, CR-only line ends, bare words

std::string Utf16File(const std::u16string& text) {
    // An FF FE marker, then each 16-bit unit with its low byte first: UTF-16 little-endian.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string Fixture(const std::string& name) {
    // The fixture bytes are read unchanged from the test data folder.
    return ReadFile(std::string(CAMDRV_TEST_DATA_DIR) + "/profiles/" + name);
}

struct WindowsFileCase {
    const char* name;
    // Why the system's own profile functions (Windows builds) read or write this one otherwise.
    const char* systemDiffers;
    std::string before;  // the file
    const char* readKey; // in section General
    const char* expected;
    const char* writeKey; // in section General
    const char* value;
    bool written;
    std::string after;
};

class WindowsFile : public testing::TestWithParam<WindowsFileCase> {};

TEST_P(WindowsFile, ReadsAndWritesAsWindows) {
    const WindowsFileCase& c = GetParam();
#if defined(_WIN32)
    // On Windows, cases whose expectation the system's own functions do not share are skipped with
    // their reason.
    if (c.systemDiffers != nullptr) {
        GTEST_SKIP() << c.systemDiffers;
    }
#endif
    TempFolder folder;
    const std::string file = folder.File("w.ini");
    WriteFile(file, c.before);
    EXPECT_EQ(ReadProfileString(file, "General", c.readKey, "d"), c.expected);
    // The result must equal written: false for a value or key that is refused.
    EXPECT_EQ(WriteProfileString(file, "General", c.writeKey, c.value), c.written);
#if defined(_WIN32)
    EXPECT_EQ(Contents(ReadFile(file)), Contents(c.after));
    EXPECT_EQ(ReadFile(file).rfind("\xFF\xFE", 0) == 0, c.after.rfind("\xFF\xFE", 0) == 0); // UTF-16 stays
#else
    EXPECT_EQ(ReadFile(file), c.after);
#endif
    // Only an accepted write is read back.
    if (c.written) {
        EXPECT_EQ(ReadProfileString(file, "General", c.writeKey, "d"), c.value);
    }
}

// The tail of the UTF-16 fixture after its UseBGR line, used to rebuild the expected files; Name
// holds non-ASCII text, including a character outside the 16-bit range that takes a surrogate
// pair.
const std::u16string kUtf16Rest =
    u"Name=Kamera \u00e4\u00f6\u00fc \U0001F4F7\r\n[Port.0.2]\r\n$Camera=Cam (1)\r\n";

// In the UTF-16 cases values are read and written as UTF-8, and a new key goes after Name, before
// [Port.0.2], where kUtf16Rest is split at its first '['. CR-only files keep CR, and a new key
// follows the last key. A bare word without '=' is matched without case and replaced in place, is
// left alone by writes to other keys, does not hide a later k=2, and a new key goes before the
// blank line that precedes a bare word.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsFile,
    testing::Values(
        WindowsFileCase{"Utf16ReadAndWrittenBackAsUtf16", nullptr, Fixture("utf16-crlf.ini"), "UseBGR", "0",
                        "UseBGR", "1", true, Utf16File(u"[General]\r\nUseBGR=1\r\n" + kUtf16Rest)},
        WindowsFileCase{"Utf16NonAsciiValue", "the system's A functions speak the ANSI code page, not UTF-8",
                        Fixture("utf16-crlf.ini"), "Name", "Kamera \xC3\xA4\xC3\xB6\xC3\xBC \xF0\x9F\x93\xB7",
                        "New", "\xC3\xA9t\xC3\xA9", true,
                        Utf16File(u"[General]\r\nUseBGR=0\r\n" + kUtf16Rest.substr(0, kUtf16Rest.find(u'[')) +
                                  u"New=\u00e9t\u00e9\r\n" + kUtf16Rest.substr(kUtf16Rest.find(u'[')))},
        WindowsFileCase{
            "Utf16RefusesBytesThatAreNoText", "the system's A functions speak the ANSI code page, not UTF-8",
            Fixture("utf16-crlf.ini"), "UseBGR", "0", "UseBGR", "\xFF\xFE", false, Fixture("utf16-crlf.ini")},
        WindowsFileCase{"Utf16LoneSurrogateKept", nullptr,
                        Utf16File(u"[General]\r\nk=\xD800x\r\nUseBGR=0\r\n"), "UseBGR", "0", "UseBGR", "1",
                        true, Utf16File(u"[General]\r\nk=\xD800x\r\nUseBGR=1\r\n")},
        WindowsFileCase{"CrOnlyLineEnds", nullptr, Fixture("cr-only.ini"), "BufferCount", "7", "UseBGR", "1",
                        true, "[General]\rUseBGR=1\rBufferCount=7\r"},
        WindowsFileCase{"CrOnlyNewKey", nullptr, Fixture("cr-only.ini"), "UseBGR", "0", "New", "5", true,
                        "[General]\rUseBGR=0\rBufferCount=7\rNew=5\r"},
        WindowsFileCase{"BareWordReplacedInPlace", nullptr, Fixture("bare-word.ini"), "justaword", "d",
                        "JustAWord", "5", true,
                        "[General]\r\njustaword=5\r\nUseBGR=0\r\n\r\n[Other]\r\nx=1\r\n"},
        WindowsFileCase{"BareWordStaysForOtherKeys", nullptr, Fixture("bare-word.ini"), "UseBGR", "0", "new",
                        "1", true, "[General]\r\njustaword\r\nUseBGR=0\r\nnew=1\r\n\r\n[Other]\r\nx=1\r\n"},
        WindowsFileCase{"BareWordShadowsNothing",
                        "the system has its own rule for a word without '=' before the key",
                        "[General]\nk\nk=2\n", "k", "2", "k", "3", true, "[General]\nk\nk=3\n"},
        WindowsFileCase{"BareWordAfterANewKey", nullptr, "[General]\na=1\n\nlater\n", "later", "d", "b", "2",
                        true, "[General]\na=1\nb=2\n\nlater\n"},
        WindowsFileCase{"KeyThatCannotReadBackIsRefused", nullptr, "[General]\na=1\n", "a", "1", "x=y", "2",
                        false, "[General]\na=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bare word keeps its place after a key is inserted before it, and is still replaced later.
TEST(WindowsFileDocument, BareWordFoundAfterInsertions) {
    // The new key b goes in before the blank line, and the bare word below it is still found and
    // replaced.
    ProfileDocument document;
    document.Parse("[S]\na=1\n\nword\n");
    document.Set("S", "b", "2");
    document.Set("S", "word", "3");
    EXPECT_EQ(document.Text(), "[S]\na=1\nb=2\n\nword=3\n");
    EXPECT_EQ(document.Get("S", "word", "d"), "3");
}

// ---------------------------------------------------------------------------------------------
// Concurrent writers: threads of this process and another process update one file at once and
// every section survives.

void WriteSections(const std::string& file, const std::string& prefix, int count) {
    // Each update sets its own section and the shared General/last key, so every writer changes a
    // common part of the file.
    for (int i = 0; i < count; ++i) {
        const auto result = platform::UpdateProfileFile(file, [&](ProfileDocument& document) {
            document.Set(prefix + std::to_string(i), "$Camera", prefix);
            document.Set("General", "last", prefix);
        });
        ASSERT_EQ(result, platform::ProfileUpdate::kWritten);
    }
}

TEST(ProfileFileConcurrency, WritersInThreadsAndAnotherProcessLoseNothing) {
    TempFolder folder;
    const std::string file = folder.File("shared.ini");
    constexpr int kCount = 60;
#if !defined(_WIN32) // no fork: on Windows the threads alone write
    // Another process (forked before any thread of this test starts) writes its own sections.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < kCount; ++i) {
            // The child writes sections of its own without the shared key.
            const auto result = platform::UpdateProfileFile(file, [&](ProfileDocument& document) {
                document.Set("child" + std::to_string(i), "$Camera", "child");
            });
            // _exit ends the child without exit handlers or static destructors of the copied test
            // program; the exit status carries the result to waitpid.
            if (result != platform::ProfileUpdate::kWritten) {
                ::_exit(1);
            }
        }
        ::_exit(0);
    }
#endif
    // Two threads of this process write the same file while the child does.
    std::thread first([&] { WriteSections(file, "a", kCount); });
    std::thread second([&] { WriteSections(file, "b", kCount); });
    first.join();
    second.join();
#if defined(_WIN32)
    const std::vector<const char*> writers{"a", "b"};
#else
    int status = 0;
    // The child's own failures show only in its exit status.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<const char*> writers{"a", "b", "child"};
#endif

    ProfileDocument document;
    ASSERT_TRUE(document.Load(file));
    for (const char* prefix : writers) {
        for (int i = 0; i < kCount; ++i) {
            // Every section of every writer must be present: no update was lost to another's
            // replacement.
            EXPECT_TRUE(document.HasSection(prefix + std::to_string(i))) << prefix << i;
        }
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"shared.ini"}); // no lock or temporary file left
}

// A writer that holds the lock makes another one wait for it, not overwrite it.
TEST(ProfileFileConcurrency, LockIsHeldAcrossTheWholeUpdate) {
    TempFolder folder;
    const std::string file = folder.File("held.ini");
    std::promise<void> inside;
    std::promise<void> release;
    std::thread holder([&] {
        // The callback holds the lock while it blocks until release.
        platform::UpdateProfileFile(file, [&](ProfileDocument& document) {
            document.Set("S", "first", "1");
            inside.set_value();
            release.get_future().wait_for(std::chrono::seconds(10));
        });
    });
    // The second writer starts only once the holder is inside its update.
    ASSERT_EQ(inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Started while the lock is held, this write has to wait for it.
    std::thread second([&] { EXPECT_TRUE(WriteProfileString(file, "S", "second", "2")); });
    release.set_value();
    holder.join();
    second.join();
    // Both keys survive, so the second writer waited and then worked on the file that already held
    // "first".
    EXPECT_EQ(ReadProfileString(file, "S", "first", "d"), "1");
    EXPECT_EQ(ReadProfileString(file, "S", "second", "d"), "2");
}

// A key-by-key write waits while another writer (here the test, as another process would) holds
// the file's lock, also where the write is the system's own profile call, so that it cannot be
// lost to that writer's replacement of the file.
TEST(ProfileFileConcurrency, KeyByKeyWriteWaitsForTheFileLock) {
    TempFolder folder;
    const std::string file = folder.File("locked.ini");
    WriteFile(file, "[S]\r\nk=1\r\n");
    auto held = std::make_unique<platform::detail::FileLock>(file, 1000);
    // The test takes the file's lock itself.
    ASSERT_TRUE(held->Locked());
    auto write = std::async(std::launch::async, [&] { return WriteProfileString(file, "S", "k", "2"); });
    // A write that ignored the lock would be done long before this bound (a loaded machine can
    // only hide the fault, never fail the test).
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The file is unchanged while the lock is held.
    EXPECT_EQ(ReadFile(file), "[S]\r\nk=1\r\n");
    // Releasing the lock lets the waiting write go ahead.
    held.reset();
    // 20 s bounds the wait once the lock is free.
    ASSERT_EQ(write.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(write.get());
    EXPECT_EQ(ReadProfileString(file, "S", "k", "d"), "2");
}
