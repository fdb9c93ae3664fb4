// Compiled with -m32 only: pins every host record field to the offset of the 32-bit host.
#include <cstddef>

#include "host/host_records.h"

// Pins the layout of the records exchanged with the host at compile time; nothing here runs, and a
// moved field stops the build. Pointer members make the offsets depend on pointer size, so that
// size is checked first. The groups then follow the host's records one by one, with sizeof checks
// where an offset alone does not fix a field's extent.
static_assert(sizeof(void*) == 4, "this file checks the 32-bit layout; compile it with -m32");

namespace qdx {

// The stringized names become the message, so a failure reads for example "StdParms.suites".
// Adding or resizing a member ahead of a pinned one shows up here.
#define AT(rec, field, off) static_assert(offsetof(rec, field) == (off), #rec "." #field)

AT(StdParms, suites, 0x08);
AT(SuiteRecord, utilities, 0x10);
AT(UtilityRecord, get_suite_service, 0x1C);

// These are tables of 4-byte function pointers, so the order of the entries is part of the layout.
AT(SuiteService, acquire_suite, 0x00);
AT(SuiteService, release_suite, 0x04);
AT(TimeSuite, ticks_per_second, 0x00);
AT(TimeSuite, ticks_per_frame, 0x04);
AT(VPixCreatorSuite, create_frame, 0x00);
AT(VPixSuite, dispose_frame, 0x00);
AT(VPixSuite, pixel_address, 0x04);

AT(ImportInfoRecord, field_10, 0x10);
AT(ImportInfoRecord, field_14, 0x14);
AT(ImportInfoRecord, field_30, 0x30);
AT(ImportInfoRecord, field_34, 0x34);
AT(ImportInfoRecord, field_38, 0x38);
AT(ImportInfoRecord, field_44, 0x44);

AT(FormatRecord, file_type, 0x00);
AT(FormatRecord, flags, 0x04);
AT(FormatRecord, name, 0x0C);
AT(FormatRecord, short_name, 0x10C);
AT(FormatRecord, extensions, 0x12C);
// The sizes close the gaps between the offsets: 0x0C + 256 = 0x10C for short_name, and 0x10C + 32
// = 0x12C for extensions.
static_assert(sizeof(FormatRecord::name) == 256 && sizeof(FormatRecord::short_name) == 32);

AT(OpenRecord, path, 0x08);
AT(OpenRecord, private_data, 0x14);
AT(OpenRecord, read_write, 0x1C);
AT(OpenRecord, open_attribute, 0x20);

AT(FileInfoRecord, has_video, 0x00);
AT(FileInfoRecord, has_audio, 0x01);
// Offsets such as 0x02 and 0x06 are not multiples of four, so the record depends on tight packing;
// natural alignment would push a 4-byte width to 0x04.
AT(FileInfoRecord, width, 0x02);
AT(FileInfoRecord, height, 0x06);
AT(FileInfoRecord, depth, 0x0C);
AT(FileInfoRecord, subtype, 0x0E);
AT(FileInfoRecord, const_12, 0x12);
AT(FileInfoRecord, alpha_kind, 0x16);
AT(FileInfoRecord, const_1f, 0x1F);
AT(FileInfoRecord, pixel_aspect_num, 0x22);
AT(FileInfoRecord, pixel_aspect_den, 0x26);
AT(FileInfoRecord, const_36, 0x36);
AT(FileInfoRecord, const_46, 0x46);
AT(FileInfoRecord, rate, 0xA2);
AT(FileInfoRecord, scale, 0xA6);
AT(FileInfoRecord, video_duration, 0xAA);
AT(FileInfoRecord, audio_channels, 0xAE);
AT(FileInfoRecord, audio_sample_rate, 0xB2);
AT(FileInfoRecord, audio_sample_kind, 0xB6);
AT(FileInfoRecord, audio_frames, 0xBA);
AT(FileInfoRecord, const_c2, 0xC2);
AT(FileInfoRecord, private_data, 0xC6);
AT(FileInfoRecord, const_ce, 0xCE);

// private_data sits elsewhere in other records, such as 0x14 in OpenRecord and 0xC6 in
// FileInfoRecord, so one record cannot stand in for another to reach it.
AT(FrameRequestRecord, private_data, 0x00);
AT(FrameRequestRecord, time, 0x08);
AT(FrameRequestRecord, count, 0x14);
AT(FrameRequestRecord, out_frame, 0x1C);

AT(AudioRequestRecord, position, 0x00);
AT(AudioRequestRecord, count, 0x08);
AT(AudioRequestRecord, buffers, 0x0C);
AT(AudioRequestRecord, private_data, 0x10);

AT(PixelFormatRecord, private_data, 0x00);
AT(PixelFormatRecord, pixel_format, 0x04);

AT(PreferredSizeRecord, private_data, 0x00);
AT(PreferredSizeRecord, width, 0x10);
AT(PreferredSizeRecord, height, 0x14);

static_assert(sizeof(VtFileHandle) == 4, "the file reference is a 32-bit field");

#undef AT

}  // namespace qdx
