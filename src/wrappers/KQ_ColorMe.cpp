// Wrapper of the vowel formant filter.
#include "wrappers/KQ_ColorMe.h"

#include "dsp/processors/colorme/ColorMe.h"

// The second argument is unnamed and ignored: the base class gets a fixed block length of 64, so a
// caller with longer blocks has to split them.
KQ_ColorMe::KQ_ColorMe (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::colorme::ColorMe>)
{
}

void KQ_ColorMe::filter_ColorMe (float* left, float* right,
                                 const float* morph, long morphStride, const float* reso, long resoStride,
                                 const float* q, long qStride, const float* transp, long transpStride,
                                 const float* nbrFormants, long nbrFormantsStride,
                                 const float* nbrVowels, long nbrVowelsStride,
                                 const float* type1, long type1Stride, const float* set1, long set1Stride,
                                 const float* type2, long type2Stride, const float* set2, long set2Stride,
                                 const float* type3, long type3Stride, const float* set3, long set3Stride,
                                 const float* type4, long type4Stride, const float* set4, long set4Stride,
                                 const float* mix, long mixStride, bool enable, long n)
{
    // Position alone says which parameter a stream is, so this order must match the processor's:
    // six general streams, then type and set in turn for vowels 1 to 4, 6 + 4 * 2 = 14 in all.
    // Swapping two entries would still compile and silently cross two controls.
    const KQ_Stream params[kParamCount] = {
        { morph, morphStride }, { reso, resoStride }, { q, qStride }, { transp, transpStride },
        { nbrFormants, nbrFormantsStride }, { nbrVowels, nbrVowelsStride },
        { type1, type1Stride }, { set1, set1Stride }, { type2, type2Stride }, { set2, set2Stride },
        { type3, type3Stride }, { set3, set3Stride }, { type4, type4Stride }, { set4, set4Stride },
    };
    // The mix goes beside the array, not in it, because it is no processor parameter.
    filter_block (left, right, params, { mix, mixStride }, enable, n);
}
