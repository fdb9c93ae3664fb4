// Host records and services shared by the plug-in and the host emulator.
//
// Every record is packed. Named fields sit at the offsets the host defines for its 32-bit
// build (checked by tests/host); the bytes between them are explicit reserved members.
// In 64-bit builds pointers widen to 8 bytes and the fields after them move accordingly, the
// same way for the plug-in and the host emulator, which both compile this header.
//
// This header includes nothing but the fixed-width types so that it also compiles with -m32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

// ---------------------------------------------------------------------------------------------
// Result codes answered to the host.
enum HostResult : int32_t {
  kResultDone = 0,
  kResultAudioBeyondEnd = 1,
  kResultBadFile = 2,
  kResultUnsupported = 3,
  kResultNoMemory = 4,
  kResultNoObject = 5,
  kResultNoStreams = 6,
  kResultAudioFailed = 11,
  kResultUnsupportedVideo = 30,
  kResultNoAudioFrames = 38,
  kResultNotCreated = 99,
  kResultSelector28 = 100,
  kResultSelector36 = 101,
  kResultNoMoreFormats = 301,
  kResultStartup = 400,
};

// Selectors the dispatch routes somewhere other than the default answer.
enum Selector : int32_t {
  kSelStartup = 0,
  kSelShutdown = 1,
  kSelQuiet = 8,
  kSelClose = 9,
  kSelDescribeFormat = 14,
  kSelImportAudio = 25,
  kSelPixelFormat = 27,
  kSelFixed28 = 28,
  kSelFixed36 = 36,
  kSelGetInfo = 37,
  kSelOpen = 39,
  kSelPreferredSize = 45,
  kSelProbe46 = 46,
  kSelGetFrame = 47,
  kSelProbe56 = 56,
  kSelProbe59 = 59,
  kSelProbe60 = 60,
};

// Four-character codes, first character in the highest byte.
constexpr uint32_t kFourccQdx = 0x51445820u;          // 'Q','D','X',' '
constexpr uint32_t kPixelFormatBgra32 = 0x61726762u;  // bytes B, G, R, A in memory
constexpr uint32_t kFormatFlags = 0xE008u;

// Host frame-rate codes understood by the Time suite's second operation.
enum FrameRateCode : int32_t {
  kRate23976 = 1,
  kRate24 = 2,
  kRate25 = 3,
  kRate2997 = 4,
  kRate30 = 5,
  kRate50 = 6,
  kRate5994 = 7,
  kRate60 = 8,
};

// Handle of a host file while it is open; kFileClosed when it is not.
using VtFileHandle = intptr_t;
constexpr VtFileHandle kFileClosed = -1;

// Opaque host frame made by the VPix Creator 2 suite.
struct VtPixFrame;
using VtPixHandle = VtPixFrame*;

#pragma pack(push, 1)

// ---------------------------------------------------------------------------------------------
// Suite service and the suites the plug-in acquires.

struct SuiteService {
  // name (zero-terminated), version, where to store the suite's pointer; 0 on success.
  int32_t (*acquire_suite)(const char* name, int32_t version, const void** suite);
  // name, version; 0 on success.
  int32_t (*release_suite)(const char* name, int32_t version);
};

inline constexpr const char kTimeSuiteName[] = "Vantrel Time Suite";
inline constexpr const char kVPixSuiteName[] = "Vantrel VPix Suite";
inline constexpr const char kVPixCreatorSuiteName[] = "Vantrel VPix Creator 2 Suite";
inline constexpr const char kVPixCacheSuiteName[] = "Vantrel VPix Cache Suite";
constexpr int32_t kTimeSuiteVersion = 1;
constexpr int32_t kVPixSuiteVersion = 1;
constexpr int32_t kVPixCreatorSuiteVersion = 3;
constexpr int32_t kVPixCacheSuiteVersion = 5;

struct TimeSuite {
  int32_t (*ticks_per_second)(int64_t* out_ticks);                    // slot 0
  int32_t (*ticks_per_frame)(int32_t rate_code, int64_t* out_ticks);  // slot 1
};

struct VPixCreatorSuite {
  // slot 0: (where to store the handle, access, pixel format, width, height, 0, 0,
  // pixel aspect numerator, pixel aspect denominator); 0 on success.
  int32_t (*create_frame)(VtPixHandle* out_frame, int32_t access, uint32_t pixel_format,
                          int32_t width, int32_t height, int32_t reserved0, int32_t reserved1,
                          int32_t aspect_num, int32_t aspect_den);
};

struct VPixSuite {
  int32_t (*dispose_frame)(VtPixHandle frame);  // slot 0, used by the host only
  // slot 1: the address of the frame's first pixel in memory; negative on failure.
  int32_t (*pixel_address)(VtPixHandle frame, int32_t access, char** out_pixels);
};

struct VPixCacheSuite {
  void (*reserved_op0)();  // acquired and released; no operation is called
};

// ---------------------------------------------------------------------------------------------
// Standard parameter record and the chain to the suite service.

struct UtilityRecord {
  uint8_t reserved0[0x1C];
  SuiteService* (*get_suite_service)();  // 0x1C; answers null when there is none
};

struct SuiteRecord {
  uint8_t reserved0[0x10];
  UtilityRecord* utilities;  // 0x10
};

struct StdParms {
  uint8_t reserved0[0x08];
  SuiteRecord* suites;  // 0x08
};

// ---------------------------------------------------------------------------------------------
// Selector records.

// Selector 0, param1.
struct ImportInfoRecord {
  uint8_t reserved0[0x10];
  int32_t field_10;  // 0x10 = 1
  int32_t field_14;  // 0x14 = 0
  uint8_t reserved1[0x18];
  int32_t field_30;  // 0x30 = 0
  int32_t field_34;  // 0x34 = 1
  int32_t field_38;  // 0x38 = 0
  uint8_t reserved2[0x08];
  int32_t field_44;  // 0x44 = 0
};

// Selector 14, param2.
struct FormatRecord {
  uint32_t file_type;  // 0x00
  uint32_t flags;      // 0x04
  uint8_t reserved0[0x04];
  char name[256];       // 0x0C
  char short_name[32];  // 0x10C
  char extensions[4];   // 0x12C
};

// Selector 39, param2.
struct OpenRecord {
  uint8_t reserved0[0x08];
  const char16_t* path;  // 0x08, zero-terminated UTF-16
  uint8_t reserved1[0x08];
  void* private_data;  // 0x14
  uint8_t reserved2[0x04];
  int32_t read_write;      // 0x1C; 1 asks for reading and writing
  int32_t open_attribute;  // 0x20
};

// Selector 37, param2.
struct FileInfoRecord {
  uint8_t has_video;  // 0x00
  uint8_t has_audio;  // 0x01
  int32_t width;      // 0x02
  int32_t height;     // 0x06
  uint8_t reserved0[0x02];
  uint16_t depth;    // 0x0C
  uint32_t subtype;  // 0x0E
  uint8_t const_12;  // 0x12 = 0
  uint8_t reserved1[0x03];
  uint8_t alpha_kind;  // 0x16: 2 with an alpha stream, else 5
  uint8_t reserved2[0x08];
  uint16_t const_1f;  // 0x1F = 0
  uint8_t reserved3[0x01];
  int32_t pixel_aspect_num;  // 0x22
  int32_t pixel_aspect_den;  // 0x26
  uint8_t reserved4[0x0C];
  int32_t const_36;  // 0x36 = 1
  uint8_t reserved5[0x0C];
  int32_t const_46;  // 0x46 = 0
  uint8_t reserved6[0x58];
  int32_t rate;               // 0xA2
  int32_t scale;              // 0xA6
  int32_t video_duration;     // 0xAA: scale x frame count
  int32_t audio_channels;     // 0xAE
  float audio_sample_rate;    // 0xB2
  int32_t audio_sample_kind;  // 0xB6 = 12
  int64_t audio_frames;       // 0xBA
  int32_t const_c2;           // 0xC2 = 1
  void* private_data;         // 0xC6
  uint8_t reserved7[0x04];
  uint8_t const_ce;  // 0xCE = 0
};

// Selector 47, param2.
struct FrameRequestRecord {
  void* private_data;  // 0x00
  uint8_t reserved0[0x04];
  int64_t time;  // 0x08, host ticks
  uint8_t reserved1[0x04];
  int32_t count;  // 0x14; must be above 0
  uint8_t reserved2[0x04];
  VtPixHandle* out_frame;  // 0x1C
};

// Selector 25, param2.
struct AudioRequestRecord {
  int64_t position;    // 0x00, first sample frame wanted
  int32_t count;       // 0x08, sample frames wanted
  float** buffers;     // 0x0C, one float buffer per channel
  void* private_data;  // 0x10
};

// Selector 27, param2 (param1 is the index itself).
struct PixelFormatRecord {
  void* private_data;     // 0x00
  uint32_t pixel_format;  // 0x04
};

// Selector 45, param1.
struct PreferredSizeRecord {
  void* private_data;  // 0x00
  uint8_t reserved0[0x0C];
  int32_t width;   // 0x10
  int32_t height;  // 0x14
};

// Selectors 46, 56, 59 and 60, param1: only the first field is read.
struct PrivateDataRecord {
  void* private_data;  // 0x00
};

#pragma pack(pop)

// Walks the chain of StdParms to the suite service; null when any link is missing.
inline SuiteService* suite_service_of(const StdParms* std_parms) {
  if (std_parms == nullptr || std_parms->suites == nullptr ||
      std_parms->suites->utilities == nullptr ||
      std_parms->suites->utilities->get_suite_service == nullptr) {
    return nullptr;
  }
  return std_parms->suites->utilities->get_suite_service();
}

}  // namespace qdx

// Calling convention of the entry point. The host's interface names none; the C convention is
// chosen: the caller removes the arguments, so a caller that passes them in any other way cannot
// unbalance its stack, and on 32-bit Windows the export keeps its plain, undecorated name
// (the callee-cleans convention would export "xImportEntry@16").
#if defined(_WIN32) && defined(__i386__)
#define QDX_ENTRY_CALL __cdecl
#else
#define QDX_ENTRY_CALL
#endif

// What makes the entry point an export of the plug-in library.
#if defined(_WIN32)
#define QDX_EXPORT __declspec(dllexport)
#else
#define QDX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// The plug-in's only export. param1 and param2 point at the selector's records or carry a
// plain value (an index) for some selectors.
using XImportEntryFn = int32_t(QDX_ENTRY_CALL*)(int32_t selector, qdx::StdParms* std_parms,
                                                void* param1, void* param2);
}
