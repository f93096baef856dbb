// Lists the includes of every source file of the door and the calls it makes
// into other files, and checks the two rules of the tree's shape:
//
//   file_calls <source directory>          checks; exit status 1 on a breach
//   file_calls <source directory> --list   also lists each file's includes and calls
//
// A file here is a unit: x.h and x.cpp together. A call runs from the unit
// whose code (a function body, an initializer) names a function to the unit
// that defines it; a function defined in an anonymous namespace, as static or
// inside a class belongs to its file alone. The rules:
//   - a folder reaches (includes or calls) only the folders below it, as
//     MayUse lists them, so nothing in a lower room reaches a higher one;
//   - no unit reaches a unit that reaches it back, directly or round a loop.
// The reading of C++ is a plain scan of tokens and scopes, enough for the
// door's own style of plain structs and free functions.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each folder may reach besides itself; a folder not named reaches nothing.
const std::map<std::string, std::set<std::string>> MayUse = {
    {"platform/pc", {}},
    {"platform/dos", {}},
    {"platform/lines", {"platform/pc"}},
    {"platform/console", {"platform/lines", "platform/pc"}},
    {"serial", {"platform/pc"}},
    {"board", {"platform/console", "platform/dos", "platform/pc"}},
    {"board/cli", {"board", "platform/console", "platform/dos", "platform/pc"}},
    {"zmodem/link", {"serial", "board", "platform/console", "platform/dos", "platform/lines", "platform/pc"}},
    {"zmodem/receive",
     {"zmodem/link", "serial", "board", "platform/console", "platform/dos", "platform/lines", "platform/pc"}},
    {"zmodem/send",
     {"zmodem/link", "serial", "board", "platform/console", "platform/dos", "platform/lines", "platform/pc"}},
    {"door",
     {"zmodem/receive", "zmodem/send", "zmodem/link", "serial", "board", "platform/console", "platform/dos",
      "platform/lines", "platform/pc"}},
};

const char* const SourceFolders[] = {"platform", "serial", "board", "zmodem", "door"};

struct Unit {
  std::set<std::string> Includes;  // units whose headers it includes
  std::set<std::string> Defines;   // functions other files may call
  std::set<std::string> Locals;    // functions of its own alone, which hide others of the name
  std::set<std::string> Names;     // functions its code calls
  std::set<std::string> Calls;     // units it calls
};

std::string FolderOf(const std::string& UnitName) {
  return UnitName.substr(0, UnitName.rfind('/'));
}

// The text without comments, string and character literals; preprocessor
// lines are dropped after their quoted includes are taken.
std::string StripSource(const std::string& Text, std::vector<std::string>& Included) {
  std::string Out;
  size_t I = 0;
  bool LineStart = true;
  while (I < Text.size()) {
    char C = Text[I];
    if (LineStart && C == '#') {
      size_t End = Text.find('\n', I);
      while (End != std::string::npos && End > 0 && Text[End - 1] == '\\') End = Text.find('\n', End + 1);
      std::string Line = Text.substr(I, End == std::string::npos ? std::string::npos : End - I);
      size_t Quote = Line.find('"');
      if (Line.find("include") != std::string::npos && Quote != std::string::npos)
        Included.push_back(Line.substr(Quote + 1, Line.find('"', Quote + 1) - Quote - 1));
      I = End == std::string::npos ? Text.size() : End;
      continue;
    }
    if (C == '/' && I + 1 < Text.size() && Text[I + 1] == '/') {
      I = Text.find('\n', I);
      if (I == std::string::npos) I = Text.size();
      continue;
    }
    if (C == '/' && I + 1 < Text.size() && Text[I + 1] == '*') {
      size_t End = Text.find("*/", I + 2);
      I = End == std::string::npos ? Text.size() : End + 2;
      Out += ' ';
      continue;
    }
    if (C == 'R' && I + 1 < Text.size() && Text[I + 1] == '"' && (I == 0 || !std::isalnum(uint8_t(Text[I - 1])))) {
      size_t Open = Text.find('(', I);
      std::string Close(1, ')');
      Close.append(Text, I + 2, Open - I - 2).push_back('"');
      size_t End = Text.find(Close, Open);
      I = End == std::string::npos ? Text.size() : End + Close.size();
      Out += ' ';
      continue;
    }
    if (C == '"' || (C == '\'' && !(I > 0 && std::isxdigit(uint8_t(Text[I - 1]))))) {  // 1'000 is a number
      for (++I; I < Text.size() && Text[I] != C; ++I)
        if (Text[I] == '\\') ++I;
      ++I;
      Out += ' ';
      continue;
    }
    LineStart = C == '\n' || (LineStart && (C == ' ' || C == '\t'));
    Out += C;
    ++I;
  }
  return Out;
}

std::vector<std::string> Tokens(const std::string& Text) {
  std::vector<std::string> Out;
  for (size_t I = 0; I < Text.size();) {
    uint8_t C = uint8_t(Text[I]);
    if (std::isspace(C)) {
      ++I;
    } else if (std::isalnum(C) || C == '_') {
      size_t Start = I;
      while (I < Text.size() && (std::isalnum(uint8_t(Text[I])) || Text[I] == '_')) ++I;
      Out.push_back(Text.substr(Start, I - Start));
    } else if (Text.compare(I, 2, "::") == 0 || Text.compare(I, 2, "->") == 0) {
      Out.push_back(Text.substr(I, 2));
      I += 2;
    } else {
      Out.push_back(std::string(1, char(C)));
      ++I;
    }
  }
  return Out;
}

bool IsName(const std::string& Token) {
  return !Token.empty() && (std::isalpha(uint8_t(Token[0])) || Token[0] == '_');
}

enum class Scope { Namespace, Anonymous, Class, Body, Other };

// The name a statement declares or defines as a function: the name before its
// first parenthesis, unless that follows "=" (then it is a call).
std::string DeclaredFunction(const std::vector<std::string>& Statement) {
  for (size_t I = 1; I < Statement.size(); ++I) {
    if (Statement[I - 1] == "=") return "";
    if (Statement[I] == "(") return IsName(Statement[I - 1]) ? Statement[I - 1] : "";
  }
  return "";
}

bool OpensClass(const std::vector<std::string>& Statement) {
  for (const std::string& T : Statement) {
    if (T == "(" || T == "=") return false;
    if (T == "struct" || T == "class" || T == "union") return true;
  }
  return false;
}

bool OpensFunctionBody(const std::vector<std::string>& Statement) {
  if (Statement.empty() || OpensClass(Statement)) return false;
  if (std::find(Statement.begin(), Statement.end(), "enum") != Statement.end()) return false;
  return !DeclaredFunction(Statement).empty() && Statement.back() != "=";
}

// What one file defines for others and the names its code calls.
void ReadCode(const std::vector<std::string>& T, Unit& U) {
  std::vector<Scope> Scopes;
  std::vector<std::string> Statement;
  auto Inside = [&](Scope S) { return std::find(Scopes.begin(), Scopes.end(), S) != Scopes.end(); };
  for (size_t I = 0; I < T.size(); ++I) {
    const std::string& Token = T[I];
    bool InBody = Inside(Scope::Body) || Inside(Scope::Other);
    bool Qualified = I >= 2 && (T[I - 2] == "." || T[I - 2] == "->" || T[I - 2] == "::");
    if (Token == "(" && I > 0 && IsName(T[I - 1]) && !Qualified) {
      bool AfterAssignment = std::find(Statement.begin(), Statement.end(), "=") != Statement.end();
      if (InBody || AfterAssignment) U.Names.insert(T[I - 1]);
    }
    if (Token == "{") {
      Scope Kind = Scope::Other;
      if (InBody || Inside(Scope::Other)) Kind = Scope::Body;
      else if (!Statement.empty() && Statement[0] == "namespace") Kind = Statement.size() == 1 ? Scope::Anonymous : Scope::Namespace;
      else if (Statement.size() >= 2 && Statement[0] == "extern") Kind = Scope::Namespace;
      else if (OpensClass(Statement)) Kind = Scope::Class;
      else if (OpensFunctionBody(Statement)) {
        Kind = Scope::Body;
        std::string Name = DeclaredFunction(Statement);
        bool Local = Inside(Scope::Anonymous) || Inside(Scope::Class) || Statement[0] == "static";
        size_t At = std::find(Statement.begin(), Statement.end(), "(") - Statement.begin();
        bool Member = At >= 2 && Statement[At - 2] == "::";
        if (!Local && !Member && Name != "main") U.Defines.insert(Name);
        if (Local && !Member) U.Locals.insert(Name);
      }
      Scopes.push_back(Kind);
      Statement.clear();
    } else if (Token == "}") {
      if (!Scopes.empty()) Scopes.pop_back();
      Statement.clear();
    } else if (Token == ";") {
      Statement.clear();
    } else {
      Statement.push_back(Token);
    }
  }
}

std::string UnitOf(const fs::path& Relative) { return (Relative.parent_path() / Relative.stem()).string(); }

std::map<std::string, Unit> ReadTree(const fs::path& Root) {
  std::map<std::string, Unit> Units;
  for (const char* Folder : SourceFolders) {
    if (!fs::exists(Root / Folder)) continue;
    for (const auto& Entry : fs::recursive_directory_iterator(Root / Folder)) {
      std::string Extension = Entry.path().extension().string();
      if (!Entry.is_regular_file() || (Extension != ".h" && Extension != ".cpp")) continue;
      std::ifstream In(Entry.path());
      std::stringstream Text;
      Text << In.rdbuf();
      std::vector<std::string> Included;
      std::vector<std::string> Code = Tokens(StripSource(Text.str(), Included));
      std::string Name = UnitOf(fs::relative(Entry.path(), Root));
      Unit& U = Units[Name];
      for (const std::string& Path : Included)
        if (fs::exists(Root / Path) && UnitOf(Path) != Name) U.Includes.insert(UnitOf(Path));
      ReadCode(Code, U);
    }
  }
  return Units;
}

// Calls by name become calls of units; a name that several units define is
// taken as the one among them that the caller includes.
void LinkCalls(std::map<std::string, Unit>& Units) {
  std::map<std::string, std::set<std::string>> DefinedBy;
  for (const auto& [Name, U] : Units)
    for (const std::string& Function : U.Defines) DefinedBy[Function].insert(Name);
  for (auto& [Name, U] : Units) {
    for (const std::string& Function : U.Names) {
      auto Found = DefinedBy.find(Function);
      if (Found == DefinedBy.end() || Found->second.count(Name) || U.Locals.count(Function)) continue;
      std::set<std::string> Candidates = Found->second;
      if (Candidates.size() > 1) {
        std::set<std::string> Included;
        for (const std::string& C : Candidates)
          if (U.Includes.count(C)) Included.insert(C);
        if (!Included.empty()) Candidates = Included;
      }
      U.Calls.insert(Candidates.begin(), Candidates.end());
    }
  }
}

bool MayReach(const std::string& From, const std::string& To) {
  std::string FromFolder = FolderOf(From), ToFolder = FolderOf(To);
  if (FromFolder == ToFolder) return true;
  auto Allowed = MayUse.find(FromFolder);
  return Allowed != MayUse.end() && Allowed->second.count(ToFolder);
}

// The units that reach each other round a loop, as sets of two or more (Tarjan).
std::vector<std::set<std::string>> Loops(const std::map<std::string, std::set<std::string>>& Reaches) {
  std::map<std::string, int> Index, Low;
  std::vector<std::string> Stack;
  std::set<std::string> OnStack;
  std::vector<std::set<std::string>> Found;
  int Next = 0;
  std::function<void(const std::string&)> Visit = [&](const std::string& V) {
    Index[V] = Low[V] = Next++;
    Stack.push_back(V);
    OnStack.insert(V);
    if (auto It = Reaches.find(V); It != Reaches.end())
      for (const std::string& W : It->second) {
        if (!Index.count(W)) {
          Visit(W);
          Low[V] = std::min(Low[V], Low[W]);
        } else if (OnStack.count(W)) {
          Low[V] = std::min(Low[V], Index[W]);
        }
      }
    if (Low[V] != Index[V]) return;
    std::set<std::string> Component;
    std::string W;
    do {
      W = Stack.back();
      Stack.pop_back();
      OnStack.erase(W);
      Component.insert(W);
    } while (W != V);
    if (Component.size() > 1) Found.push_back(Component);
  };
  for (const auto& [V, Edges] : Reaches)
    if (!Index.count(V)) Visit(V);
  return Found;
}

std::string Joined(const std::set<std::string>& Names) {
  std::string Out;
  for (const std::string& N : Names) Out += (Out.empty() ? "" : " ") + N;
  return Out;
}

}  // namespace

int main(int ArgumentCount, char** Arguments) {
  if (ArgumentCount < 2) {
    std::fprintf(stderr, "usage: file_calls <source directory> [--list]\n");
    return 2;
  }
  std::map<std::string, Unit> Units = ReadTree(Arguments[1]);
  if (Units.empty()) {
    std::fprintf(stderr, "file_calls: no sources under %s\n", Arguments[1]);
    return 2;
  }
  LinkCalls(Units);
  bool List = ArgumentCount > 2 && std::string(Arguments[2]) == "--list";
  std::map<std::string, std::set<std::string>> Reaches;
  int Breaches = 0;
  for (const auto& [Name, U] : Units) {
    if (List)
      std::printf("%s\n  includes: %s\n  calls: %s\n", Name.c_str(), Joined(U.Includes).c_str(),
                  Joined(U.Calls).c_str());
    std::set<std::string>& Out = Reaches[Name];
    Out.insert(U.Includes.begin(), U.Includes.end());
    Out.insert(U.Calls.begin(), U.Calls.end());
    for (const std::string& To : Out)
      if (!MayReach(Name, To)) {
        std::printf("reaches a higher folder: %s -> %s (%s)\n", Name.c_str(), To.c_str(),
                    U.Includes.count(To) ? "include" : "call");
        ++Breaches;
      }
  }
  for (const std::set<std::string>& Loop : Loops(Reaches)) {
    std::printf("files that reach each other: %s\n", Joined(Loop).c_str());
    ++Breaches;
  }
  return Breaches ? 1 : 0;
}
