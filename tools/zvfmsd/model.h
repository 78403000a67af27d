// The stand-in service's font database: a small built-in catalogue of fonts,
// the user's views, groups, tags, notes, ratings and libraries. Every feature
// node of the service works on the one model; each operation takes fLock for
// its whole duration, so every answer sees one consistent state. A change is
// written to the model's store (store/modelstore.h) as one transaction first,
// and made in memory only once that is committed: a change the store cannot
// keep is refused and changes nothing. Every change it makes is published on
// Changes() after fLock is released (changefeed.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "changefeed.h"
#include "store/modelstore.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/nodes/featureblocks.h"

namespace zvfmsd {

// Why the service refuses a change (UTF-8, for its console and, as a
// refusal block, for the client); empty when the change was made.
using TRefusal = std::string;

class TServiceModel {
 public:
  TServiceModel();

  // Keeps the model in aStore from now on (before any node uses the model,
  // after the catalogue is filled): takes what it kept from an earlier run,
  // or stores the seed when it holds none yet. The reason it failed, or an
  // empty text. aStore outlives the model.
  TRefusal Attach(TModelStore& aStore);

  // Views.
  std::vector<featureblocks::TFontInfo> ActiveFonts();
  std::vector<featureblocks::TFontInfo> ResErrorFonts();
  std::vector<featureblocks::TFontInfo> GroupFonts(int32_t aGroupId, bool aRecursive);
  // Built-in views ("All", "Active") and compiled ones; false for an unknown name.
  bool NamedView(const std::u16string& aName, std::vector<featureblocks::TFontInfo>& aFonts);
  // A view source is a family filter: fonts whose family contains it.
  // Each returns false when the view is unknown (or the new name taken) or
  // the store cannot keep the change.
  bool CompileView(const std::u16string& aName, const std::u16string& aSource);
  bool DeleteView(const std::u16string& aName);
  bool RenameView(const std::u16string& aOld, const std::u16string& aNew);
  std::vector<std::u16string> ViewNames(uint8_t aSection);
  std::optional<std::u16string> ViewSource(const std::u16string& aName);

  // Groups. Each change returns why the service refuses it (a group that
  // does not exist, a group moved below itself), or an empty text when it was
  // made; a refused change changes nothing.
  TRefusal AddGroup(const featureblocks::TGroupDescription& aGroup, int32_t& aId);
  TRefusal ModifyGroup(const featureblocks::TGroupDescription& aGroup);
  TRefusal DeleteGroup(int32_t aGroupId);
  TRefusal MoveGroup(int32_t aSourceId, int32_t aDestId);
  TRefusal AddToGroup(int32_t aGroupId, const std::vector<uint32_t>& aFonts);
  TRefusal RemoveFromGroup(int32_t aGroupId, const std::vector<uint32_t>& aFonts);
  std::vector<featureblocks::TGroupInfo> Groups();

  // User data.
  TRefusal SetNote(const std::vector<uint32_t>& aFonts, const std::u16string& aNote);
  std::u16string Note(uint32_t aFontId);
  TRefusal SetRating(uint32_t aFontId, int32_t aRating);
  int32_t Rating(uint32_t aFontId);
  enum class TTagChange { tcSet, tcAdd, tcRemove };
  // Refused (nothing changes) when a font is not in the catalogue.
  TRefusal ChangeTags(const featureblocks::TFontTags& aTags, TTagChange aChange);
  std::vector<featureblocks::TTagInfo> Tags();
  // Per font with tags: the font id as the only font, its tags.
  std::vector<featureblocks::TFontTags> FontTags();

  // Libraries: refused (nothing changes) for an unknown library, and a new
  // or changed one whose folder does not exist on this machine.
  TRefusal AddLibrary(const featureblocks::TLibraryEntry& aEntry, int32_t& aId);
  TRefusal ModifyLibrary(const featureblocks::TLibraryEntry& aEntry);
  TRefusal RemoveLibrary(int32_t aId);
  std::vector<featureblocks::TLibraryInfo> Libraries();
  // A new top-level group named after the library, holding its fonts; false
  // for an unknown library.
  bool ConvertLibraryToGroup(int32_t aId);

  // A font that joins the catalogue (an ignored font taken back), active, in
  // aLibrary, and is kept there; returns its id, 0 when the store cannot
  // keep it (it does not join).
  uint32_t AddFont(const std::u16string& aFamily, const std::u16string& aStyle, int32_t aLibrary);

  // What the model changes, for the change notifier.
  TChangeFeed& Changes() { return fChanges; }

  // The catalogue read from the machine (catalogue.h) instead of the
  // built-in fonts: ClearFonts, then one AddCatalogueFont per font. A font's
  // id is featureblocks::StableFontId of its file path (a font file) or of
  // "family/style" (an enumerated font); a second font with an id already
  // listed is left out. Returns the id.
  void ClearFonts();
  uint32_t AddCatalogueFont(const std::u16string& aFamily, const std::u16string& aStyle, const std::string& aFile);
  // An enumerated font: its id from "family/style" also when its file is
  // known (aFile; empty: none), so that ids do not depend on where it lies.
  uint32_t AddEnumeratedFont(const std::u16string& aFamily, const std::u16string& aStyle, const std::string& aFile);
  // A font file loaded through the service's work queues joins the catalogue
  // under its file's id and stays while it has more loads than unloads (as
  // the session counts them); a font already listed from the start (a --font
  // file) stays listed whatever its loads. Both publish the active set's
  // change when the catalogue changed; Remove returns whether it did.
  uint32_t AddLoadedFont(const std::u16string& aFamily, const std::u16string& aStyle, const std::string& aFile);
  bool RemoveLoadedFont(const std::string& aFile);
  // The font with aFontId and its file (UTF-8; empty: none known); false for
  // an unknown font.
  bool FontWithFile(uint32_t aFontId, featureblocks::TFontInfo& aFont, std::string& aFile);

  // Previews and summaries.
  featureblocks::TPreviewResult Preview(const featureblocks::TPreviewRequest& aRequest);
  featureblocks::TSummary Summary(const std::vector<uint32_t>& aFonts);

 private:
  struct TFont {
    featureblocks::TFontInfo fInfo;
    bool fResError = false;
    int32_t fLibrary = 0;
    std::string fFile;  // UTF-8 path of its font file; empty for built-in and enumerated fonts
    uint32_t fLoads = 0;  // loads through the work queues not yet unloaded
    bool fListed = true;  // in the catalogue from the start, not only by its loads
  };
  std::vector<featureblocks::TFontInfo> FontsWhere(bool (*aKeep)(const TFont&));
  uint32_t AddListedFont(uint32_t aId, const std::u16string& aFamily, const std::u16string& aStyle,
                         const std::string& aFile);
  void CollectGroup(int32_t aGroupId, bool aRecursive, std::set<uint32_t>& aFonts);
  bool IsBelow(int32_t aGroupId, int32_t aAncestor);
  bool HasFont(uint32_t aId) const;
  TRefusal StoreSeed();

  TChangeFeed fChanges;  // its own lock
  TCriticalSection fLock{"TServiceModel.fLock"};
  // Everything below is guarded by fLock.
  std::vector<TFont> fFonts;
  std::map<std::u16string, std::u16string> fViews;  // name -> source
  std::map<int32_t, featureblocks::TGroupInfo> fGroups;
  int32_t fNextGroupId = 1;
  std::map<uint32_t, std::u16string> fNotes;
  std::map<uint32_t, int32_t> fRatings;
  std::map<uint32_t, std::set<std::u16string>> fTags;
  std::map<int32_t, featureblocks::TLibraryEntry> fLibraries;
  int32_t fNextLibraryId = 1;
  std::vector<TKeptFont> fTakenBack;  // fonts AddFont added, kept for the next run
  TModelStore* fStore;  // set by the constructor and Attach (before any node runs); its writes under fLock
};

}  // namespace zvfmsd
