// lodram_fixtures OUT -- writes the payloads and file versions that the
// GUI scenarios (lodram_gui.py) run lodram.exe on:
//
//   OUT\multi.patch      multi-file payload: readme.txt, bin\app.dat
//                        (patched) and an embedded file under a Big5 folder
//   OUT\multi-reg.patch  the same, naming the registry location
//                        HKLM\Software\Tamrel\LodramTest, value InstallDir
//   OUT\bad-version.patch the same with format version 191 (refused at load)
//   OUT\single.patch     single-file payload for one.dat
//   OUT\v1\              the installed version (the target to copy)
//   OUT\v2\              what a patched target holds afterwards
//   OUT\single-v1.dat, OUT\single-v2.dat
//
// Run in the Win32 build under Wine, paths are Windows paths.
#include "../patcher/FixtureFiles.h"

using pw::Bytes;

int main(int argc, char **argv)
{
    OpenFixtureFolder(argc, argv, "lodram_fixtures");

    Bytes readme1 = Text("Orvend 1.0\r\nRead me first.\r\n");
    Bytes readme2 = Text("Orvend 2.0\r\nRead me first.\r\nNew: faster.\r\n");
    Bytes bin1 = Data(1, 60000), bin2 = bin1;
    bin2.insert(bin2.begin() + 100, 500, 1);
    bin2[50000] ^= 0x3C;
    Bytes feature = Text("new feature\r\n");
    const uint32_t time = 0x5A8B6000;

    pw::PayloadPlan multi;
    multi.Info = "Orvend 2.0 update";
    multi.BackupFolder = "backup";
    pw::RecordPlan readme = pw::PatchedFileRecord("readme.txt", readme2,
                                                  {pw::SimpleVariant(readme1, readme2)});
    readme.NewTime = time;
    pw::RecordPlan bin = pw::PatchedFileRecord("bin\\app.dat", bin2, {pw::SimpleVariant(bin1, bin2)});
    bin.NewTime = time;
    multi.Records = {readme, bin, pw::EmbeddedFileRecord("文件\\新功能.txt", feature, time)};
    Write("multi.patch", pw::BuildPayload(multi));

    pw::PayloadPlan registry = multi;
    registry.RegistryKey = "Software\\Tamrel\\LodramTest";
    registry.RegistryValue = "InstallDir";
    Write("multi-reg.patch", pw::BuildPayload(registry));

    pw::PayloadPlan badVersion = multi;
    badVersion.FormatVersion = 191;
    Write("bad-version.patch", pw::BuildPayload(badVersion));

    Write("v1\\readme.txt", readme1);
    Write("v1\\bin\\app.dat", bin1);
    Write("v2\\readme.txt", readme2);
    Write("v2\\bin\\app.dat", bin2);
    Write("v2\\文件\\新功能.txt", feature);

    Bytes one1 = Data(2, 9000), one2 = one1;
    one2.insert(one2.begin() + 4500, 100, 7);
    pw::PayloadPlan single;
    single.LayoutMode = pw::SingleFile;
    single.Records = {pw::PatchedFileRecord("", one2, {pw::SimpleVariant(one1, one2)})};
    Write("single.patch", pw::BuildPayload(single));
    Write("single-v1.dat", one1);
    Write("single-v2.dat", one2);
    return 0;
}
