// Finding and loading the two images: the order of the sources, roms.ini,
// and which failure of the load is reported.

#include "main/rom_location.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "games/cruisn/cars.hpp"
#include "main/roms_ini.hpp"
#include "support/cartridge.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"
#include "world/course_source.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dunevar::main;

// Runs the test from another working folder and goes back afterwards.
class WorkingFolder {
public:
    // back_ is set before the body runs, so it holds the folder from before the change.
    explicit WorkingFolder(const fs::path& to) : back_(fs::current_path()) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(back_); }

private:
    fs::path back_;
};

// The parent folders are made first because ofstream does not create them. Binary mode keeps
// "\r\n" and odd bytes as given on every platform. The temporary stream closes at the end of its
// statement, so the text is in the file when the function returns.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class RomLocation : public testing::Test {
protected:
    fs::path locate(const Arguments& args, const RomKind& kind) {
        return locate_rom(args, kind.option, kind.default_path, exe);
    }
    void save_ini(std::string_view text) { write_text(settings.folder() / "roms.ini", text); }
    fs::path default_place(const RomKind& kind) const { return home.path() / kind.default_path; }

    // The order of these members matters: env, cwd and exe are built from the folders declared
    // above them. Destruction runs the other way, so the old working folder is back before work is
    // destroyed.
    support::ScratchSettings settings;
    support::TempDir home, work, install;
    // Clears both ROM variables, so that the settings of whoever runs the tests cannot decide a
    // result, and points HOME at a scratch folder. A test lays its own override on top.
    support::EnvOverride env{{{"DUNEVAR_MK64_ROM", std::nullopt},
                              {"DUNEVAR_CRUISN_ROM", std::nullopt},
                              {"HOME", home.path().string()},
                              {"USERPROFILE", std::nullopt}}};
    WorkingFolder cwd{work.path()};
    // No test creates this file; the expected paths use only the folder it would be in.
    fs::path exe = install.path() / "dunevar";
};

TEST_F(RomLocation, OptionValueComesFirst) {
    support::EnvOverride set{{{"DUNEVAR_MK64_ROM", "/env/mk64.z64"}}};
    save_ini("mk64=/ini/mk64.z64\n");
    // Of two equal options the first one counts, and it beats both the environment and roms.ini.
    EXPECT_EQ(locate({"dunevar", "--mk64", "a.z64", "--mk64", "b.z64"}, mk64_rom), "a.z64");
    // An option that is the last argument has no value: the search goes on.
    EXPECT_EQ(locate({"dunevar", "--cruisn", "c.z64", "--mk64"}, mk64_rom), "/env/mk64.z64");
    // The option of the other game is ignored. Neither the environment nor roms.ini names this
    // image, so the default is left.
    EXPECT_EQ(locate({"dunevar", "--mk64", "a.z64"}, cruisn_rom), default_place(cruisn_rom));
    EXPECT_EQ(locate({"dunevar", "--MK64", "a.z64"}, mk64_rom), "/env/mk64.z64");
}

TEST_F(RomLocation, EnvironmentWinsEvenEmptyOrMissing) {
    // Files in both roms folders and a line in roms.ini give every later source an answer, so the
    // results below can come only from the environment.
    write_text(install.path() / "roms" / "cruisn.z64", "x");
    write_text(work.path() / "roms" / "cruisn.z64", "x");
    save_ini("cruisn=/ini/cruisn.z64\n");
    {
        support::EnvOverride set{{{"DUNEVAR_CRUISN_ROM", "/nowhere/cruisn.z64"}}};
        // The path is returned although no such file exists; a wrong variable is not passed over
        // in favour of a later source.
        EXPECT_EQ(locate({"dunevar"}, cruisn_rom), "/nowhere/cruisn.z64");
    }
    // Set but empty still counts as set and gives an empty path.
    support::EnvOverride set{{{"DUNEVAR_CRUISN_ROM", ""}}};
    EXPECT_EQ(locate({"dunevar"}, cruisn_rom), "");
}

TEST_F(RomLocation, RomsFoldersNeedAnExistingFile) {
    write_text(install.path() / "roms" / "mk64.z64", "x");
    write_text(work.path() / "roms" / "cruisn.z64", "x");
    fs::create_directories(install.path() / "roms" / "cruisn.z64");  // a folder does not count
    save_ini("mk64=/ini/mk64.z64\ncruisn=/ini/cruisn.z64\n");
    EXPECT_EQ(locate({"dunevar"}, mk64_rom), install.path() / "roms" / "mk64.z64");
    // The folder beside the executable is searched first, but its entry is a directory. The hit in
    // the working folder comes back as the relative path "roms/cruisn.z64".
    EXPECT_EQ(locate({"dunevar"}, cruisn_rom), fs::path("roms") / "cruisn.z64");
    fs::remove(work.path() / "roms" / "cruisn.z64");
    EXPECT_EQ(locate({"dunevar"}, cruisn_rom), "/ini/cruisn.z64");
    // Without a known executable the search skips its folder.
    EXPECT_EQ(locate_rom({"dunevar"}, "--mk64", mk64_rom.default_path, std::nullopt), "/ini/mk64.z64");
}

TEST_F(RomLocation, SavedLocationsThenTheDefault) {
    // The carriage return is not part of the path, while its blanks and brackets are. An empty
    // value is an answer too: it gives an empty path and not the default.
    save_ini("mk64=/saved/Mario Kart 64 (USA).z64\r\ncruisn=\r\n");
    EXPECT_EQ(locate({"dunevar"}, mk64_rom), "/saved/Mario Kart 64 (USA).z64");
    EXPECT_EQ(locate({"dunevar"}, cruisn_rom), "");
    save_ini("mk64=/saved/\xFF.z64\n");  // not UTF-8: skipped as a whole
    EXPECT_EQ(locate({"dunevar"}, mk64_rom), default_place(mk64_rom));
    // A NUL would cut the path short where the system reads it.
    std::string with_nul = "mk64=/saved/mk64.z64";
    // The NUL is appended separately because a string made from a plain literal would end at it.
    with_nul += '\0';
    save_ini(with_nul + ".txt\ncruisn=/saved/cruisn.z64\n");
    EXPECT_EQ(locate({"dunevar"}, mk64_rom), default_place(mk64_rom));
    // The cruisn line is sound by itself, yet the default is expected: one NUL rules out the whole
    // file.
    EXPECT_EQ(locate({"dunevar"}, cruisn_rom), default_place(cruisn_rom));
#ifndef _WIN32  // Windows has no FIFOs in the file system
    // Neither is a FIFO read, which would wait for a writer.
    fs::remove(settings.folder() / "roms.ini");
    ASSERT_EQ(mkfifo((settings.folder() / "roms.ini").c_str(), 0600), 0);
    EXPECT_EQ(locate({"dunevar"}, mk64_rom), default_place(mk64_rom));
#endif
    fs::remove(settings.folder() / "roms.ini");
    EXPECT_EQ(locate({"dunevar"}, mk64_rom), default_place(mk64_rom));
    // The path is spelled out here, so a changed default fails even though default_place would
    // follow it.
    EXPECT_EQ(locate({"dunevar"}, cruisn_rom),
              home.path() / "Games/Nintendo 64/Cruisn Exotica/Cruisn Exotica (USA).z64");
}

TEST_F(RomLocation, HomeFolderFallbacks) {
    {
        // USERPROFILE takes over only when HOME is not set. The folder need not exist, as the
        // default is returned unchecked.
        support::EnvOverride set{{{"HOME", std::nullopt}, {"USERPROFILE", "/profile"}}};
        EXPECT_EQ(locate({"dunevar"}, mk64_rom), fs::path("/profile") / mk64_rom.default_path);
    }
    // With no home folder at all the default stays relative.
    support::EnvOverride set{{{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}}};
    EXPECT_EQ(locate({"dunevar"}, mk64_rom), fs::path("Games/Nintendo 64/Mario Kart 64/Mario Kart 64 (USA).z64"));
}

TEST(RomKind, RowByOptionName) {
    EXPECT_EQ(rom_kind("--mk64").env, std::string_view("DUNEVAR_MK64_ROM"));
    EXPECT_EQ(rom_kind("--cruisn").env, std::string_view("DUNEVAR_CRUISN_ROM"));
    // An unknown option gets the cruisn row and no error.
    EXPECT_EQ(rom_kind("--other").ini_key, "cruisn");
}

TEST(RomsIni, LinesThatName) {
    struct Case {
        const char* name;
        std::string text;
        // No value means that no line names the key; an empty string means that a line names it
        // with nothing after the "=".
        std::optional<std::string> mk64;
    };
    const Case cases[] = {
        {"written form", roms_ini_text("/a/mk64.z64", "/b/cruisn.z64"), "/a/mk64.z64"},
        {"windows line ends", "cruisn=/b\r\nmk64=/a b\r\n", "/a b"},
        {"empty value", "mk64=\n", ""},
        {"no final line end", "mk64=/a", "/a"},
        {"value keeps blanks and =", "mk64= /a=b \n", " /a=b "},
        {"carriage return inside a value", "mk64=/a\rb\n", "/a\rb"},
        {"first match wins", "mk64=/first\nmk64=/second\n", "/first"},
        {"blanks around =", "mk64 = /a\n", std::nullopt},
        {"capitals", "MK64=/a\n", std::nullopt},
        {"longer key", "mk64x=/a\n", std::nullopt},
        {"not at line start", " mk64=/a\n", std::nullopt},
        {"other key only", "cruisn=/b\n", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saved_rom_path(c.text, "mk64"), c.mk64);
    }
    // An empty path still gets its line, and backslashes are written as they are.
    EXPECT_EQ(roms_ini_text("C:\\Games\\mk64.z64", ""), "mk64=C:\\Games\\mk64.z64\ncruisn=\n");
}

class LoadRomSet : public testing::Test {
protected:
    fs::path image_file(std::string_view name, support::Game game) {
        return dir.write(name, support::ImageBuilder(game).data());
    }
    static std::string load_error(const fs::path& mk64, const fs::path& cruisn) {
        // An unexpected success returns a marker text, so the comparison fails with a readable
        // message.
        auto loaded = load_rom_set(mk64, cruisn);
        return loaded.ok() ? "<loaded>" : loaded.error().short_form();
    }

    support::TempDir dir;
};

TEST_F(LoadRomSet, FirstFailingStepIsReported) {
    const fs::path mk64 = image_file("mk64.z64", support::Game::Mk64);
    const fs::path cruisn = image_file("cruisn.z64", support::Game::Cruisn);
    const fs::path missing = dir.path() / "missing.z64";
    // The four bytes can be read but are no usable image, so this file fails one step later than a
    // missing one.
    const fs::path tiny = dir.write("tiny.z64", std::vector<std::uint8_t>{0x80, 0x37, 0x12, 0x40});
    // The wording of the system's error differs between platforms, so it is taken from the system.
    const std::string no_file = ": " + support::os_error_text(support::missing_file_code);
    const std::string mk64_digest = support::ImageBuilder(support::Game::Mk64).image().sha1;

    EXPECT_EQ(load_error(missing, missing), "reading " + missing.string() + no_file);
    // A missing Cruis'n Exotica file comes before the Mario Kart 64 identity.
    EXPECT_EQ(load_error(mk64, missing), "reading " + missing.string() + no_file);
    // A second image that does not load is reported before the identity of the first. Only the
    // start of the message is compared.
    EXPECT_EQ(load_error(mk64, tiny).rfind("loading " + tiny.string() + ": ", 0), 0u);
    // Both built images load, so the check of the SHA-1 is the first step to fail.
    EXPECT_EQ(load_error(mk64, cruisn), "Mario Kart 64 ROM: Mario Kart 64 ROM not recognised (SHA-1 " + mk64_digest +
                                            "); the USA release is required");
}

TEST_F(LoadRomSet, SavedRomsUseTheLocatedPaths) {
    const fs::path mk64 = image_file("mk64.z64", support::Game::Mk64);
    // The parent folder is missing as well, hence the folder code in the expected error.
    const fs::path missing = dir.path() / "nowhere" / "cruisn.z64";
    support::EnvOverride env{{{"DUNEVAR_CRUISN_ROM", missing.string()}}};
    auto loaded = load_saved_roms({"dunevar", "--mk64", mk64.string()});
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().short_form(), "reading " + missing.string() + ": " + support::os_error_text(support::missing_folder_code));
}

TEST_F(LoadRomSet, AnImageOptionWithoutItsPathIsAnError) {
    const fs::path mk64 = image_file("mk64.z64", support::Game::Mk64);
    // Both variables name an existing file that locate_rom would fall back on, so the error must
    // come from the incomplete option itself.
    support::EnvOverride env{{{"DUNEVAR_MK64_ROM", mk64.string()}, {"DUNEVAR_CRUISN_ROM", mk64.string()}}};
    for (const auto& [args, error] : std::vector<std::pair<Arguments, std::string>>{
             {{"dunevar", "--mk64"}, "option --mk64 needs a value"},
             {{"dunevar", "--mk64", mk64.string(), "--cruisn"}, "option --cruisn needs a value"},
         }) {
        SCOPED_TRACE(error);
        auto loaded = load_saved_roms(args);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().short_form(), error);
    }
}

TEST(RomHandles, ShareOneExoticaData) {
    support::ImageBuilder b(support::Game::Cruisn);
    // The entry's key and its title differ, which shows below that the display name comes from the
    // title file.
    support::write_exotica_table(b, std::vector<support::ExoticaEntry>{{"JAGUAR", support::exotica_title_file("XJ220")}});
    auto exotica = dunevar::cruisn::read_exotica_data(b.image());
    ASSERT_TRUE(exotica.ok());
    const RomHandles roms =
        make_rom_handles(support::ImageBuilder(support::Game::Mk64).image(), std::move(exotica).value());
    ASSERT_TRUE(roms.courses && roms.cars);
    EXPECT_EQ(roms.courses->course_names().size(), 37u);
    const auto cars = roms.cars->source_cars();
    // The table was given a single entry, yet 28 cars are listed.
    ASSERT_EQ(cars.size(), 28u);
    EXPECT_EQ(cars[0].display_name, "XJ220");
}

}  // namespace
