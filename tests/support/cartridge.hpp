#pragma once
// The cartridge fixture kit: everything a test needs to build cartridge data
// byte by byte, since no real image is available. Include this one header.
//
//   noise(n, seed)              deterministic pseudo-random bytes; repetitive_noise() for
//                               data that compresses (runs and repeats)
//   Mio0Writer                  hand-laid MIO0 blocks: literal(), back_reference(len, dist),
//                               raw_back_reference(v), finish(Mio0Layout().size(n).refs_at(o)...)
//   encode_mio0(plain)          a real MIO0 encoder (literals and back-references)
//   deflate_raw / inflate_raw   RFC 1951 streams (Exotica blocks)
//   zlib_compress / zlib_decompress   RFC 1950 streams (PNG, embedded assets)
//   ImageBuilder(Game, size)    a synthetic image of either game: bytes(), text(), u8/u16/u32/
//                               i16/f32(), u32s/u16s() for table rows, mio0() and deflate_block()
//                               at an offset; data() (.z64), dump(ByteOrder), image() (RomImage)
//   write_exotica_table(b, entries)   the Cruis'n Exotica file table with names and files;
//                               exotica_title_file(title) a file holding only its title
//   write_exotica_track(b, course, track)   a Cruis'n Exotica track: course record, texture
//                               block, piece blocks and the recipe with its piece and layout
//                               tables; ExoticaPieceWriter lays piece blocks part by part
//                               (quad_part(), triangle_part(), part() with draw records),
//                               exotica_texture_block(states) the texture directory,
//                               exotica_road_piece(shape) walled road pieces and
//                               exotica_sample_track() a whole drivable track
//   in_byte_order(z64, order)   .v64 / .n64 forms of big-endian bytes (and back)
//   TempDir                     a scratch folder with write(name, bytes)
//   SoundImage                  the Mario Kart 64 sound tables: sequences, banks of instruments
//                               and drums, envelopes, codebooks, loop records, VADPCM samples and
//                               bank sets, written into an ImageBuilder at their cartridge offsets
//   encode_vadpcm(pcm, book)    a closed-loop VADPCM encoder; plain_book(), smooth_book(), sine_pcm()
//   ScriptBuilder               a sequence-script assembler with labels; one_note_sequence()
//   F3dexList / F3dex2List      display lists by their commands: vertices(), triangle(), call(),
//                               texture_image(), tile(), tile_size(), ...; bytes()
//   vertex_bytes({N64Vertex})   16-byte vertices (colour, or normal in F3DEX2 models)
//   F3dex2File                  an inflated Exotica car file: append() lists and data, model(slot,
//                               state lists, groups of records), header() for lying headers
//   PackedList                  the packed course display-list byte code, tracking the unpacked
//                               position() / segment-7 address() of the next command; append(), finish()
//   RomCourseData / write_rom_course   one Mario Kart 64 course's segments, vertices, packed lists and
//                               textures with its course-table record; SegmentBytes for segment content
//   kit_course(KitCourseOptions)   a whole drivable course for index 0-19 (ring road, section tables,
//                               wrappers, path, item boxes, track sections, actors), sizes configurable
//   write_mk64_shared           the common block (item box, items, item tables, icons), item, actor and
//                               cloud textures and sky lists; kit_mk64_image(courses) a whole image
//   KitDriver / write_kart_driver     a driver's tables, palette, wheel-colour blocks and 35 frames
//   course_digest(course)       a 64-bit digest of every byte a built course holds
//   exotica_car_file(title, textured)   an Exotica car file with a box model, textured or not
//   kit_rom_images(options)     both images of a whole ROM set (shared data, drivers, courses, sound
//                               tables, Exotica cars and tracks); kit_full_rom_set() one on which every
//                               course builds, kit_music_sound() its four short sequences
//
// Extending it: one header/source pair per kind of fixture (a display-list
// assembler, an audio table writer, a course-table writer), in namespace
// support, included from here. Writers that lay a format's tables take an
// ImageBuilder& and an offset, and return the offset past what they wrote.

#include "support/byte_order.hpp"
#include "support/course_digest.hpp"
#include "support/deflate.hpp"
#include "support/display_list_assembler.hpp"
#include "support/exotica_writer.hpp"
#include "support/image_builder.hpp"
#include "support/mio0_writer.hpp"
#include "support/mk64_course.hpp"
#include "support/mk64_karts.hpp"
#include "support/mk64_shared.hpp"
#include "support/noise.hpp"
#include "support/rom_set_images.hpp"
#include "support/script_builder.hpp"
#include "support/sound_image.hpp"
#include "support/temp_dir.hpp"
#include "support/vadpcm_encoder.hpp"
