/*
 * StubImage.h -- the sfxstub.exe this sfxtool was built with, the stub
 * `make` uses unless --stub names another.  StubImage.cpp is generated
 * from the build's own stub (embed_stub.py).
 */
#ifndef STUBIMAGE_H
#define STUBIMAGE_H

extern const unsigned char StubImage[];
extern const unsigned long StubImageSize;

#endif
