// The names of a directory by their case-folded spelling, kept between
// lookups and current with every change to the directory, so that finding a
// name that is not there costs a stat instead of a listing of the whole
// directory (a hub's outbound holds thousands of files). Used by the
// resolver in fs.cpp only; other modules go through fs.h.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a lookup found of its directory: a change the same call makes right
// after it (a name created where the lookup found none) starts from there
// instead of asking the directory again.
struct DirIndexCheck {
    std::string dir;  // "" until a lookup fills it
    unsigned long long dev = 0, ino = 0;
    long sec = -1, nsec = 0;
};

// Every spelling of `name` (case ignored) in `dir` ("" is the working
// directory), sorted by byte order. False when the directory cannot be read:
// `error`, when given, then gets 0 when there is no such directory, or the
// errno of one that exists but could not be listed (EACCES, EIO), which
// says nothing about the names in it. `checked`, when given, gets the
// directory as the lookup found it.
bool dir_index_lookup(const std::string& dir, const std::string& name,
                      std::vector<std::string>& out, int* error = nullptr,
                      DirIndexCheck* checked = nullptr);

// The names in `dir` but "." and ".." that match the wildcard `mask` (as
// dir_wild_match), sorted by byte order, from the same index: a sweep of
// the directory costs no listing of its own. False as for dir_index_lookup.
bool dir_index_names(const std::string& dir, const char* mask, std::vector<std::string>& out,
                     int* error = nullptr);

// Around a change this process makes in a directory (a name created,
// removed or renamed): the index is carried over the change instead of
// being read again, unless something else changed the directory since it
// was read. Construct before the change, call done() after it. (An index
// kept by a watch learns of the change from the watch.) `checked` is what a
// lookup of the same directory found a moment before, in the same call.
struct DirIndexChange {
    std::string dir;
    bool fresh = false;
    bool watched = false;
    explicit DirIndexChange(const std::string& path, const DirIndexCheck* checked = nullptr);
    void done(const std::string& path, bool exists_now);
};

// A listing of a directory made by the directory search, handed to the
// index so that the resolver need not list the directory again: begun
// before the directory is opened (its time stamp taken, and a watch set
// where one would be for a listing of the index's own), given every name
// as it is read, and ended with whether the listing was whole. A directory
// whose index is current keeps that one.
class DirIndexListing {
  public:
    explicit DirIndexListing(const std::string& dir);
    ~DirIndexListing();  // a listing not ended is not whole
    DirIndexListing(const DirIndexListing&) = delete;
    DirIndexListing& operator=(const DirIndexListing&) = delete;
    void add(std::string_view name);
    void done(bool whole);

  private:
    struct Pending;
    std::unique_ptr<Pending> pending_;
};

// Forgets every index (tests, and a bound on memory).
void dir_index_clear();
// Which directories get a watch: those changed lately (the program's
// rule), every one, or none (every index kept by its time stamp, as on a
// file system whose changes a watch cannot see). For tests.
enum class DirIndexWatches { changed_lately, always, never };
void dir_index_test_watches(DirIndexWatches which);
