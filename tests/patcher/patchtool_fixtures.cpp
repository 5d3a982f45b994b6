// patchtool_fixtures OUT -- writes the payloads and folders that
// patchtool_e2e.sh runs patchtool on:
//
//   OUT\multi.patch    bare multi-file payload: two patched files (one in
//                      a subfolder, one reached through a chain of two
//                      variants) and an embedded file under a Big5 folder
//   OUT\multi.exe      the same payload after a program image
//   OUT\app\           version 1 of the files (the target)
//   OUT\expected\      what the target must hold afterwards
//   OUT\single.patch   single-file payload for one.dat
//   OUT\single\        a folder holding one.dat (version 1) and other.dat
//   OUT\single-new.dat the new version of one.dat
//   OUT\badmagic.patch, OUT\badtype.patch, OUT\badname.patch
//                      damaged payloads
//
// Paths are Windows paths (the platform layer maps them natively).
#include "FixtureFiles.h"

using pw::Bytes;

int main(int argc, char **argv)
{
    OpenFixtureFolder(argc, argv, "patchtool_fixtures");

    Bytes readme1 = Text("Sample App 1.0\r\nRead me first.\r\n");
    Bytes readme2 = Text("Sample App 2.0\r\nRead me first.\r\nNew: faster.\r\n");
    Bytes bin0 = Data(1, 60000), bin1 = bin0, bin2;
    bin1.insert(bin1.begin() + 100, 500, 1);
    bin2 = bin1;
    bin2.erase(bin2.begin() + 30000, bin2.begin() + 31000);
    bin2[50000] ^= 0x3C;

    pw::PayloadPlan multi;
    multi.Info = "Sample App 2.0 update\x82";
    multi.BackupFolder = "backup";
    pw::RecordPlan r1 = pw::PatchedFileRecord("readme.txt", readme2, {pw::SimpleVariant(readme1, readme2)});
    r1.NewTime = 0x5A8B6000;
    pw::RecordPlan r2 = pw::PatchedFileRecord("bin\\app.dat", bin2,
                                              {pw::SimpleVariant(bin0, bin1), pw::SimpleVariant(bin1, bin2)});
    r2.NewTime = 0x5A8B6000;
    multi.Records = {r1, r2, pw::EmbeddedFileRecord("文件/新功能.txt", Text("new feature\r\n"),
                                                    0x5A8B6000)};
    Write("multi.patch", pw::BuildPayload(multi));
    pw::PayloadPlan exe = multi;
    exe.ExePrefix = Data(9, 20000);
    exe.ExePrefix[0] = 'M';
    exe.ExePrefix[1] = 'Z';
    Write("multi.exe", pw::BuildPayload(exe));

    Write("app\\readme.txt", readme1);
    Write("app\\bin\\app.dat", bin0);
    Write("expected\\readme.txt", readme2);
    Write("expected\\bin\\app.dat", bin2);
    Write("expected\\文件\\新功能.txt", Text("new feature\r\n"));

    Bytes one1 = Data(2, 9000), one2 = one1;
    one2.insert(one2.begin() + 4500, 100, 7);
    pw::PayloadPlan single;
    single.LayoutMode = pw::SingleFile;
    single.Records = {pw::PatchedFileRecord("", one2, {pw::SimpleVariant(one1, one2)})};
    Write("single.patch", pw::BuildPayload(single));
    Write("single\\one.dat", one1);
    Write("single\\other.dat", Text("not the file"));
    Write("single-new.dat", one2);

    pw::PayloadPlan bad = multi;
    bad.HeaderMagic = 0x12345678;
    Write("badmagic.patch", pw::BuildPayload(bad));
    bad = multi;
    bad.Records[1].Type = 3;
    Write("badtype.patch", pw::BuildPayload(bad));
    bad = multi;
    bad.Records[2].Name = "..\\..\\evil.txt";
    Write("badname.patch", pw::BuildPayload(bad));
    return 0;
}
