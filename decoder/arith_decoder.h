// Arithmetic decoder with 26-bit precision and its adaptive models.
#pragma once
#include <cstdint>

#include "decoder_state.h"

namespace zavex {

void arithCodeStartDecoding(DecoderState& s);
inline void arithCodeDoneDecoding(DecoderState&) {}
int32_t arithDecodeSymbol(DecoderState& s, const Model& m);

void initModel(Model& m, const char* initName, int32_t initNumSymbols, int32_t initIncValue,
               int32_t initNoExceed);
void updateModel(Model& m, int32_t symbol);
int32_t getSymbol(DecoderState& s, Model& m);

void initBogusModel(DecoderState& s);
uint8_t getUChar(DecoderState& s);
int32_t getInt32(DecoderState& s);

void initModels(DecoderState& s);
int32_t getMTFVal(DecoderState& s);

// The parameters of the eight move-to-front value models (shared with the encoder).
struct ModelParams {
    const char* name;
    int32_t numSymbols, incValue, noExceed;
};
extern const ModelParams kMtfModelParams[8];
void initMtfModels(Model (&models)[8]);

}  // namespace zavex
