#pragma once
// The database engine: the catalogue of named relations, the command log and the script files
// written from it, and the relational operators. Statements and evaluators live in Parser.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Relation.h"

// Every line the engine was given, in arrival order, kept in large shared blocks rather than one
// allocation per line.
class CommandLog {
 public:
  // Returns the stored copy, which stays in place as long as the log.
  std::string_view append(std::string_view line);
  // Forgets the newest line (a statement that was stopped before it changed anything).
  void dropLast();
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // A line of the log.
  std::string_view operator[](size_t i) const;
  // Calls visit(std::string_view line) for every line, oldest first. The view is valid during
  // the call only.
  template <typename Visit>
  void forEach(Visit visit) const {
    for (size_t i = 0; i < entries_.size(); ++i) visit((*this)[i]);
  }

 private:
  struct Entry {
    uint32_t chunk;
    uint32_t offset;
    uint64_t length;
  };
  std::vector<std::string> chunks_;
  std::vector<Entry> entries_;
};

// Identity of a script file being replayed, so that a script that opens itself is noticed
// whatever path names it, and also when it was saved over (a new file) since it was opened.
struct ScriptId {
  dev_t device;
  ino_t inode;
  std::string path;  // the file's canonical path
};

class DBEngine {
 public:
  DBEngine();

  // Appends a relation with no rows; relation names need not be unique.
  void createTable(std::string name, std::vector<Attribute> attributes);
  void createTable(Relation relation);
  void createTable(std::string name);
  // Appends the row to every relation of that name (each may print its size message).
  void insertValues(const std::string& name, std::vector<std::string> values);
  // Appends every row of rows to every relation of that name, matching columns by position.
  // A relation whose column count differs prints the size message once per row instead. If
  // the statement stops halfway (out of memory, interrupt), every relation is left as it was.
  void insertRelation(const std::string& name, const Relation& rows);
  // Returns the logged copy of the line, valid as long as the engine.
  std::string_view storeCommands(std::string_view line);
  // Forgets the newest logged line, so that a statement stopped by the user is neither saved
  // nor replayed later.
  void dropLastCommand() { commands.dropLast(); }
  bool isRelation(std::string_view name) const;
  // The first relation with exactly that name. On a miss it prints "FAILURE TO FIND: could not
  // locate a Relation with this name." (no line break) and returns the catalogue's first
  // relation, or, when the catalogue is empty, an empty relation "TEMP" that is in no catalogue.
  // The reference is valid until the catalogue next changes.
  Relation& getTableFromName(std::string_view name);
  // Every relation of that name, in catalogue order; valid until the catalogue next changes.
  std::vector<Relation*> relationsNamed(std::string_view name);
  // Removes every relation of that name; silent when there is none.
  void deleteRelation(std::string_view name);
  std::vector<Relation> getRelations() const;
  const std::vector<Relation>& catalogue() const { return relations; }
  const CommandLog& commandLog() const { return commands; }

  // Writes the whole log to "savefile.txt". Returns false when the file could not be written.
  bool save();
  // Writes the script NAME.txt from the log: every line but the last (the SAVE line itself) and
  // those that begin with "SAVE", "SHOW", "OPEN" or "CLOSE". The file is written aside and put in
  // place only when complete, so a failure leaves an earlier script intact; then it returns false
  // and sets *error to the reason.
  bool save(const std::string& name, std::string* error = nullptr);

  // Scripts being replayed by OPEN, innermost last.
  bool isReplaying(const ScriptId& id) const;
  size_t replayDepth() const { return openScripts.size(); }
  void beginReplay(const ScriptId& id) { openScripts.push_back(id); }
  void endReplay() { openScripts.pop_back(); }

  // Relational operators. Operands are never changed, except the relation given to rename;
  // an operand passed as a temporary is reused for the result.
  Relation projection(const std::vector<std::string>& names, const Relation& relation);
  // Renames r's columns in place, one by one by their current names; prints a message and ends
  // the program with status 1 when the counts differ. Returns a copy of r.
  Relation rename(const std::vector<std::string>& names, Relation& relation);
  // rename without the copy: the relation itself is the result.
  void renameInPlace(const std::vector<std::string>& names, Relation& relation);
  Relation setUnion(const Relation& first, const Relation& second);
  Relation setUnion(Relation&& first, const Relation& second);
  Relation setDiff(const Relation& first, const Relation& second);
  Relation setDiff(Relation&& first, const Relation& second);
  Relation crossProduct(const Relation& first, const Relation& second);
  Relation selection(const std::string& attribute, const std::string& value,
                     const Relation& relation);

 private:
  std::vector<Relation> relations;
  CommandLog commands;
  int relationCount;
  Relation missing;  // stands in for a missing name while the catalogue is empty
  std::vector<ScriptId> openScripts;
};
