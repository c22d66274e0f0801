/*
 * Names and takes a cell's snapshots. SnapshotName builds a default file name from the cell's file
 * and a time. SnapshotRun takes up to the cell's count of pictures, one per TakeNext call, posting
 * each to the cell's worker. Start fixes path, type, quality and count, takes the first picture,
 * and returns the interval at which the caller should call TakeNext. A failed answer ends the run
 * and reports the path.
 */
#include "mirovue/core/player/snapshot_run.h"

#include <algorithm>
#include <utility>

#include "mirovue/core/text/utf8.h"

namespace {

constexpr int kIntervalWithoutRateMs = 40;
constexpr int kMostPictures = 100;

std::u16string_view TypeExtension(bool bmp) { return bmp ? u".bmp" : u".jpg"; }

// Where the extension of the path's file name starts: its last dot, unless
// that leads the name (a hidden file's); the end when it has none.
size_t ExtensionStart(const std::u16string &path) {
  const size_t name = path.find_last_of(u'/') + 1;  // 0 without a folder
  const size_t dot = path.rfind(u'.');
  // A dot at or before the start of the name counts as none: "/a/.cfg" and "/a.b/c" both give the
  // end of the path.
  return dot == std::u16string::npos || dot <= name ? path.size() : dot;
}

std::u16string LowerAscii(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return text;
}

}  // namespace

std::u16string SnapshotName(const CellModel &model, int cell, const std::tm &when) {
  const std::u16string label = FileLabel(model.CurrentFile(cell));
  const size_t dot = label.rfind(u'.');
  std::u16string name = dot == std::u16string::npos || dot == 0 ? label : label.substr(0, dot);
  char time[32] = {};
  name += FromUtf8(std::string_view(time, std::strftime(time, sizeof time, "_%Y%m%d_%H%M%S", &when)));
  name += TypeExtension(model.Cell(cell).nSnapFileType == 1);
  return PortableFileName(name);
}

SnapshotRun::SnapshotRun(CellModel &model, CellPlayers &players, Failed failed)
    : m_model(model), m_players(players), m_failed(std::move(failed)) {}

std::optional<int> SnapshotRun::Start(int cell, const std::u16string &chosen) {
  const PLAY_CELL &target = m_model.Cell(cell);
  const size_t dot = ExtensionStart(chosen);
  // The min keeps dot + 1 within the path when there is no extension, which gives an empty
  // extension. "shot.JPG" gives "jpg".
  const std::u16string extension = LowerAscii(chosen.substr(std::min(dot + 1, chosen.size())));
  const bool typed = !extension.empty();
  m_cell = cell;
  m_player = target.hPlayer.load();
  // A typed extension decides the type: "bmp" makes a BMP and any other makes a JPEG. Without one,
  // the cell's setting decides and its extension is appended.
  m_bmp = typed ? extension == u"bmp" : target.nSnapFileType == 1;
  m_path = typed ? chosen : chosen + std::u16string(TypeExtension(m_bmp));
  m_quality = target.nSnapQuality;
  m_taken = 0;
  // The count is held within 1..100.
  m_count = std::clamp(target.nSnapCount, 1, kMostPictures);
  float rate = 0;
  QV_PLAY2_GetVideoFrameRate(m_player, &rate);
  // No interval is returned when the first picture was the only one, or could not be posted.
  if (!TakeNext() || m_taken >= m_count) return std::nullopt;
  // At 25 frames per second the interval is 40 ms, and at 2000 it stays at 1 ms. Without a rate it
  // is 40 ms.
  return rate > 0 ? std::max(1, int(1000 / rate)) : kIntervalWithoutRateMs;
}

bool SnapshotRun::TakeNext() {
  // The run also stops once the cell holds a different player than it did at Start.
  if (m_taken >= m_count || m_model.Cell(m_cell).hPlayer.load() != m_player) return false;
  std::u16string path = m_path;
  // Pictures after the first are numbered before the extension: shot.jpg, shot_2.jpg, shot_3.jpg.
  if (m_taken > 0) path.insert(ExtensionStart(path), FromUtf8("_" + std::to_string(m_taken + 1)));
  ++m_taken;
  m_players.PostPlayerCall(
      m_cell,
      [path, bmp = m_bmp, quality = DWORD(m_quality)](PLAY_HANDLE player) {
        const WCHAR *name = reinterpret_cast<const WCHAR *>(path.c_str());
        return bmp ? QV_PLAY2_SnapshotToBmpFileW(player, name) : QV_PLAY2_SnapshotToJpegFileW(player, name, quality);
      },
      [this, path](LONG result) {
        if (result >= 0) return;
        // Setting m_taken to m_count makes the next TakeNext stop the run. The answer captures
        // this, so the run must live until every answer has arrived.
        m_taken = m_count;
        m_failed(path, result);
      });
  return m_taken < m_count;
}
