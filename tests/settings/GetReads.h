// The reads a settings Get makes, in its order, for each editor family: the
// bank and address asked, and what the editor says when its Get fails there.
// The fault tables of the Get tests place their stray, late and overlong
// bytes by this list.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "settings/CommonAddressMap.h"
#include "settings/SecondSeriesMap.h"
#include "settings/TwoBankMap.h"

namespace settings_test {

struct GetRead {
  int bank = 1;
  int address = 0;
  QString failed;
  // One read is another when it asks the same: the failure text is the
  // editor's, not the read's.
  bool operator==(const GetRead& other) const { return bank == other.bank && address == other.address; }
};

// "Fail to get" and a setting's failure text, its last comma made "!".
inline QString FailedAt(const char* text) {
  std::string said = std::string("Fail to get") + text;
  said.back() = '!';
  return QString::fromStdString(said);
}

inline std::vector<GetRead> CommonGetReads(const torva::settings::CommonAddressProfile& p) {
  std::vector<GetRead> out;
  for (torva::settings::CommonSetting s : p.getOrder)
    out.push_back({1, torva::settings::InfoOf(s).address, FailedAt(torva::settings::InfoOf(s).getFailText)});
  return out;
}
// A two-bank step that reads its setting twice in a row is two reads when
// `eachRepeat`, else one.
inline std::vector<GetRead> TwoBankGetReads(const torva::settings::TwoBankProfile& p, bool eachRepeat) {
  std::vector<GetRead> out;
  for (const torva::settings::TwoBankGetStep& step : p.getSteps) {
    const torva::settings::TwoBankSettingInfo& info = torva::settings::TwoBankInfoOf(step.setting);
    for (int i = 0; i < (eachRepeat ? step.reads : 1); ++i) out.push_back({info.bank, info.address, FailedAt(step.failText)});
  }
  return out;
}
// The second series says the same for every setting.
inline std::vector<GetRead> SecondSeriesGetReads(const torva::settings::second::SecondSeriesProfile& p) {
  std::vector<GetRead> out;
  for (torva::settings::second::Setting s : p.getOrder) {
    if (const torva::settings::second::SettingRow* row = torva::settings::second::RowOf(p, s))
      out.push_back({1, row->address, QString::fromUtf8(p.texts.getFailedEnglish)});
  }
  return out;
}

}  // namespace settings_test
