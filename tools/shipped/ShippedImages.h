/*
 * ShippedImages.h -- the sfxstub.exe and lodram.exe this build made,
 * carried inside the vendor tools: sfxtool make writes the stub unless
 * told otherwise, updatekit build ships both.  ShippedImages.cpp is
 * generated from the build's own programs (embed_images.py).
 */
#ifndef SHIPPEDIMAGES_H
#define SHIPPEDIMAGES_H

extern const unsigned char StubImage[];
extern const unsigned long StubImageSize;
extern const unsigned char LodramImage[];
extern const unsigned long LodramImageSize;

#endif
