/* The feature catalogue tables, in ascending byte order of the labels. */
#include "src/features/fx/fx_catalog.h"

#include "src/features/fx/fx_phone.h"
#include "src/features/fx/fx_hp_phone.h"
#include "src/features/fx/fx_syl.h"
#include "src/features/fx/fx_word.h"
#include "src/features/fx/fx_utt.h"
#include "src/features/fx/fx_hp_context.h"
#include "src/features/fx/fx_build.h"
#include "src/features/fx/fx_htsc.h"

extern "C" {

const char *const KLMR_FX_LBL[KLMR_FX_NUM] = {
    "acc_s0p2",  /* 0 */
    "acc_s3p2",  /* 1 */
    "acc_sp2",  /* 2 */
    "bnd_w",  /* 3 */
    "durp1",  /* 4 */
    "durp2",  /* 5 */
    "endtone_fp2",  /* 6 */
    "f0dh1",  /* 7 */
    "f0dh2",  /* 8 */
    "f0p1",  /* 9 */
    "f0p2",  /* 10 */
    "fin_fsp2",  /* 11 */
    "flsfp1",  /* 12 */
    "flsfp2",  /* 13 */
    "genre_wp1",  /* 14 */
    "genre_wp2",  /* 15 */
    "hp_d",  /* 16 */
    "hp_dur",  /* 17 */
    "hp_f0",  /* 18 */
    "hp_fin_fsp1",  /* 19 */
    "hp_fin_w",  /* 20 */
    "hp_ftype",  /* 21 */
    "hp_genre_wp1",  /* 22 */
    "hp_h",  /* 23 */
    "hp_htscap1",  /* 24 */
    "hp_htscap2",  /* 25 */
    "hp_htscap3",  /* 26 */
    "hp_htscdur",  /* 27 */
    "hp_htscf01",  /* 28 */
    "hp_htscf02",  /* 29 */
    "hp_htscf03",  /* 30 */
    "hp_htscmcep1",  /* 31 */
    "hp_htscmcep2",  /* 32 */
    "hp_htscmcep3",  /* 33 */
    "hp_htscprvmcep",  /* 34 */
    "hp_htscpstmcep",  /* 35 */
    "hp_ini_fsp1",  /* 36 */
    "hp_ini_w",  /* 37 */
    "hp_nrg",  /* 38 */
    "hp_nsyl",  /* 39 */
    "hp_p0",  /* 40 */
    "hp_p1",  /* 41 */
    "hp_p2",  /* 42 */
    "hp_p3",  /* 43 */
    "hp_pgrp",  /* 44 */
    "hp_pp1",  /* 45 */
    "hp_ppos",  /* 46 */
    "hp_s0",  /* 47 */
    "hp_s1",  /* 48 */
    "hp_s2",  /* 49 */
    "hp_scoda",  /* 50 */
    "hp_sonset",  /* 51 */
    "hp_spos",  /* 52 */
    "hp_str",  /* 53 */
    "hp_strc_sp1",  /* 54 */
    "hp_w0",  /* 55 */
    "hp_w1",  /* 56 */
    "hp_w1freq",  /* 57 */
    "hp_w2",  /* 58 */
    "hp_wpos",  /* 59 */
    "hp_xphon",  /* 60 */
    "htscapdh11",  /* 61 */
    "htscapdh12",  /* 62 */
    "htscapdh21",  /* 63 */
    "htscapdh22",  /* 64 */
    "htscapp1",  /* 65 */
    "htscapp2",  /* 66 */
    "htscdurp1",  /* 67 */
    "htscdurp2",  /* 68 */
    "htscf0dh11",  /* 69 */
    "htscf0dh12",  /* 70 */
    "htscf0dh21",  /* 71 */
    "htscf0dh22",  /* 72 */
    "htscf0p1",  /* 73 */
    "htscf0p2",  /* 74 */
    "htscmcepdh11",  /* 75 */
    "htscmcepdh12",  /* 76 */
    "htscmcepdh21",  /* 77 */
    "htscmcepdh22",  /* 78 */
    "htscmcepp1",  /* 79 */
    "htscmcepp2",  /* 80 */
    "ini_fsp1",  /* 81 */
    "kijp1",  /* 82 */
    "kijp2",  /* 83 */
    "lsf12p1",  /* 84 */
    "lsf12p2",  /* 85 */
    "lsfp1",  /* 86 */
    "lsfp2",  /* 87 */
    "naccb_sp2",  /* 88 */
    "naccf_sp2",  /* 89 */
    "nconb_wp2",  /* 90 */
    "nconf_wp2",  /* 91 */
    "nnaccb_sp2",  /* 92 */
    "nnaccf_sp2",  /* 93 */
    "nnconb_wp2",  /* 94 */
    "nnconf_wp2",  /* 95 */
    "nnstrb_sp2",  /* 96 */
    "nnstrf_sp2",  /* 97 */
    "nphr_up2",  /* 98 */
    "nphr_up2nb",  /* 99 */
    "nphr_up2nf",  /* 100 */
    "nrgp1",  /* 101 */
    "nrgp2",  /* 102 */
    "nstrb_sp2",  /* 103 */
    "nstrf_sp2",  /* 104 */
    "nsyl_f0p2",  /* 105 */
    "nsyl_f2p2",  /* 106 */
    "nsyl_fp2",  /* 107 */
    "nsyl_up2",  /* 108 */
    "nuc_sp2",  /* 109 */
    "nwrd_f0p2",  /* 110 */
    "nwrd_f2p2",  /* 111 */
    "nwrd_fp2",  /* 112 */
    "nwrd_up2",  /* 113 */
    "p0",  /* 114 */
    "p0full",  /* 115 */
    "p1",  /* 116 */
    "p2",  /* 117 */
    "p3",  /* 118 */
    "p3full",  /* 119 */
    "p4",  /* 120 */
    "pos_w0p2",  /* 121 */
    "pos_w3p2",  /* 122 */
    "pos_wp2",  /* 123 */
    "s0p1",  /* 124 */
    "s0p2n",  /* 125 */
    "s3p2",  /* 126 */
    "s3p2n",  /* 127 */
    "sp1",  /* 128 */
    "sp2",  /* 129 */
    "sp2fnb",  /* 130 */
    "sp2fnf",  /* 131 */
    "sp2n",  /* 132 */
    "sp2nb",  /* 133 */
    "sp2nf",  /* 134 */
    "sp2wn",  /* 135 */
    "sp2wnb",  /* 136 */
    "sp2wnf",  /* 137 */
    "sptid",  /* 138 */
    "srce",  /* 139 */
    "srcm",  /* 140 */
    "srcs",  /* 141 */
    "statenp1",  /* 142 */
    "statenp2",  /* 143 */
    "str_s0p2",  /* 144 */
    "str_s3p2",  /* 145 */
    "str_sp1",  /* 146 */
    "str_sp2",  /* 147 */
    "strc_sp1",  /* 148 */
    "strc_sp2",  /* 149 */
    "vce_p1",  /* 150 */
    "vce_p2",  /* 151 */
    "w0p2n",  /* 152 */
    "w3p2n",  /* 153 */
    "wp1",  /* 154 */
    "wp2",  /* 155 */
    "wp2fnb",  /* 156 */
    "wp2fnf",  /* 157 */
    "wp2n",  /* 158 */
    "xphon",  /* 159 */
    "yphon",  /* 160 */
};

const KLMR_fx_function KLMR_FX_FUNCTIONS[KLMR_FX_NUM] = {
    fx_acc_s0p2,
    fx_acc_s3p2,
    fx_acc_sp2,
    fx_bnd_w,
    fx_durp1,
    fx_durp2,
    fx_endtone_fp2,
    fx_f0dh1,
    fx_f0dh2,
    fx_f0p1,
    fx_f0p2,
    fx_fin_fsp2,
    fx_flsfp1,
    fx_flsfp2,
    fx_genre_wp1,
    fx_genre_wp2,
    fx_hp_d,
    fx_hp_dur,
    fx_hp_f0,
    fx_hp_fin_fsp1,
    fx_hp_fin_w,
    fx_hp_ftype,
    fx_hp_genre_wp1,
    fx_hp_h,
    fx_hp_htscap1,
    fx_hp_htscap2,
    fx_hp_htscap3,
    fx_hp_htscdur,
    fx_hp_htscf01,
    fx_hp_htscf02,
    fx_hp_htscf03,
    fx_hp_htscmcep1,
    fx_hp_htscmcep2,
    fx_hp_htscmcep3,
    fx_hp_htscprvmcep,
    fx_hp_htscpstmcep,
    fx_hp_ini_fsp1,
    fx_hp_ini_w,
    fx_hp_nrg,
    fx_hp_nsyl,
    fx_hp_p0,
    fx_hp_p1,
    fx_hp_p2,
    fx_hp_p3,
    fx_hp_pgrp,
    fx_hp_pp1,
    fx_hp_ppos,
    fx_hp_s0,
    fx_hp_s1,
    fx_hp_s2,
    fx_hp_scoda,
    fx_hp_sonset,
    fx_hp_spos,
    fx_hp_str,
    fx_hp_strc_sp1,
    fx_hp_w0,
    fx_hp_w1,
    fx_hp_w1freq,
    fx_hp_w2,
    fx_hp_wpos,
    fx_hp_xphon,
    fx_htscapdh11,
    fx_htscapdh12,
    fx_htscapdh21,
    fx_htscapdh22,
    fx_htscapp1,
    fx_htscapp2,
    fx_htscdurp1,
    fx_htscdurp2,
    fx_htscf0dh11,
    fx_htscf0dh12,
    fx_htscf0dh21,
    fx_htscf0dh22,
    fx_htscf0p1,
    fx_htscf0p2,
    fx_htscmcepdh11,
    fx_htscmcepdh12,
    fx_htscmcepdh21,
    fx_htscmcepdh22,
    fx_htscmcepp1,
    fx_htscmcepp2,
    fx_ini_fsp1,
    fx_kijp1,
    fx_kijp2,
    fx_lsf12p1,
    fx_lsf12p2,
    fx_lsfp1,
    fx_lsfp2,
    fx_naccb_sp2,
    fx_naccf_sp2,
    fx_nconb_wp2,
    fx_nconf_wp2,
    fx_nnaccb_sp2,
    fx_nnaccf_sp2,
    fx_nnconb_wp2,
    fx_nnconf_wp2,
    fx_nnstrb_sp2,
    fx_nnstrf_sp2,
    fx_nphr_up2,
    fx_nphr_up2nb,
    fx_nphr_up2nf,
    fx_nrgp1,
    fx_nrgp2,
    fx_nstrb_sp2,
    fx_nstrf_sp2,
    fx_nsyl_f0p2,
    fx_nsyl_f2p2,
    fx_nsyl_fp2,
    fx_nsyl_up2,
    fx_nuc_sp2,
    fx_nwrd_f0p2,
    fx_nwrd_f2p2,
    fx_nwrd_fp2,
    fx_nwrd_up2,
    fx_p0,
    fx_p0full,
    fx_p1,
    fx_p2,
    fx_p3,
    fx_p3full,
    fx_p4,
    fx_pos_w0p2,
    fx_pos_w3p2,
    fx_pos_wp2,
    fx_s0p1,
    fx_s0p2n,
    fx_s3p2,
    fx_s3p2n,
    fx_sp1,
    fx_sp2,
    fx_sp2fnb,
    fx_sp2fnf,
    fx_sp2n,
    fx_sp2nb,
    fx_sp2nf,
    fx_sp2wn,
    fx_sp2wnb,
    fx_sp2wnf,
    fx_sptid,
    fx_srce,
    fx_srcm,
    fx_srcs,
    fx_statenp1,
    fx_statenp2,
    fx_str_s0p2,
    fx_str_s3p2,
    fx_str_sp1,
    fx_str_sp2,
    fx_strc_sp1,
    fx_strc_sp2,
    fx_vce_p1,
    fx_vce_p2,
    fx_w0p2n,
    fx_w3p2n,
    fx_wp1,
    fx_wp2,
    fx_wp2fnb,
    fx_wp2fnf,
    fx_wp2n,
    fx_xphon,
    fx_yphon,
};

const int32_t KLMR_FX_TYPES[KLMR_FX_NUM] = {
    KLMR_FX_TYPE_BOOL,  /* acc_s0p2 */
    KLMR_FX_TYPE_BOOL,  /* acc_s3p2 */
    KLMR_FX_TYPE_BOOL,  /* acc_sp2 */
    KLMR_FX_TYPE_BOOL,  /* bnd_w */
    KLMR_FX_TYPE_FIXED,  /* durp1 */
    KLMR_FX_TYPE_FIXED,  /* durp2 */
    KLMR_FX_TYPE_DICT,  /* endtone_fp2 */
    KLMR_FX_TYPE_FIXED,  /* f0dh1 */
    KLMR_FX_TYPE_FIXED,  /* f0dh2 */
    KLMR_FX_TYPE_FIXED,  /* f0p1 */
    KLMR_FX_TYPE_FIXED,  /* f0p2 */
    KLMR_FX_TYPE_INT,  /* fin_fsp2 */
    KLMR_FX_TYPE_FIXED,  /* flsfp1 */
    KLMR_FX_TYPE_FIXED,  /* flsfp2 */
    KLMR_FX_TYPE_DICT,  /* genre_wp1 */
    KLMR_FX_TYPE_DICT,  /* genre_wp2 */
    KLMR_FX_TYPE_DICT,  /* hp_d */
    KLMR_FX_TYPE_FIXED,  /* hp_dur */
    KLMR_FX_TYPE_FIXED,  /* hp_f0 */
    KLMR_FX_TYPE_INT,  /* hp_fin_fsp1 */
    KLMR_FX_TYPE_BOOL,  /* hp_fin_w */
    KLMR_FX_TYPE_INT,  /* hp_ftype */
    KLMR_FX_TYPE_DICT,  /* hp_genre_wp1 */
    KLMR_FX_TYPE_INT,  /* hp_h */
    KLMR_FX_TYPE_INT,  /* hp_htscap1 */
    KLMR_FX_TYPE_INT,  /* hp_htscap2 */
    KLMR_FX_TYPE_INT,  /* hp_htscap3 */
    KLMR_FX_TYPE_INT,  /* hp_htscdur */
    KLMR_FX_TYPE_INT,  /* hp_htscf01 */
    KLMR_FX_TYPE_INT,  /* hp_htscf02 */
    KLMR_FX_TYPE_INT,  /* hp_htscf03 */
    KLMR_FX_TYPE_INT,  /* hp_htscmcep1 */
    KLMR_FX_TYPE_INT,  /* hp_htscmcep2 */
    KLMR_FX_TYPE_INT,  /* hp_htscmcep3 */
    KLMR_FX_TYPE_INT,  /* hp_htscprvmcep */
    KLMR_FX_TYPE_INT,  /* hp_htscpstmcep */
    KLMR_FX_TYPE_INT,  /* hp_ini_fsp1 */
    KLMR_FX_TYPE_BOOL,  /* hp_ini_w */
    KLMR_FX_TYPE_FIXED,  /* hp_nrg */
    KLMR_FX_TYPE_INT,  /* hp_nsyl */
    KLMR_FX_TYPE_DICT,  /* hp_p0 */
    KLMR_FX_TYPE_DICT,  /* hp_p1 */
    KLMR_FX_TYPE_DICT,  /* hp_p2 */
    KLMR_FX_TYPE_DICT,  /* hp_p3 */
    KLMR_FX_TYPE_INT,  /* hp_pgrp */
    KLMR_FX_TYPE_DICT,  /* hp_pp1 */
    KLMR_FX_TYPE_DICT,  /* hp_ppos */
    KLMR_FX_TYPE_DICT,  /* hp_s0 */
    KLMR_FX_TYPE_DICT,  /* hp_s1 */
    KLMR_FX_TYPE_DICT,  /* hp_s2 */
    KLMR_FX_TYPE_INT,  /* hp_scoda */
    KLMR_FX_TYPE_INT,  /* hp_sonset */
    KLMR_FX_TYPE_DICT,  /* hp_spos */
    KLMR_FX_TYPE_INT,  /* hp_str */
    KLMR_FX_TYPE_DICT,  /* hp_strc_sp1 */
    KLMR_FX_TYPE_DICT,  /* hp_w0 */
    KLMR_FX_TYPE_DICT,  /* hp_w1 */
    KLMR_FX_TYPE_INT,  /* hp_w1freq */
    KLMR_FX_TYPE_DICT,  /* hp_w2 */
    KLMR_FX_TYPE_DICT,  /* hp_wpos */
    KLMR_FX_TYPE_INT,  /* hp_xphon */
    KLMR_FX_TYPE_INT,  /* htscapdh11 */
    KLMR_FX_TYPE_INT,  /* htscapdh12 */
    KLMR_FX_TYPE_INT,  /* htscapdh21 */
    KLMR_FX_TYPE_INT,  /* htscapdh22 */
    KLMR_FX_TYPE_INT,  /* htscapp1 */
    KLMR_FX_TYPE_INT,  /* htscapp2 */
    KLMR_FX_TYPE_INT,  /* htscdurp1 */
    KLMR_FX_TYPE_INT,  /* htscdurp2 */
    KLMR_FX_TYPE_INT,  /* htscf0dh11 */
    KLMR_FX_TYPE_INT,  /* htscf0dh12 */
    KLMR_FX_TYPE_INT,  /* htscf0dh21 */
    KLMR_FX_TYPE_INT,  /* htscf0dh22 */
    KLMR_FX_TYPE_INT,  /* htscf0p1 */
    KLMR_FX_TYPE_INT,  /* htscf0p2 */
    KLMR_FX_TYPE_INT,  /* htscmcepdh11 */
    KLMR_FX_TYPE_INT,  /* htscmcepdh12 */
    KLMR_FX_TYPE_INT,  /* htscmcepdh21 */
    KLMR_FX_TYPE_INT,  /* htscmcepdh22 */
    KLMR_FX_TYPE_INT,  /* htscmcepp1 */
    KLMR_FX_TYPE_INT,  /* htscmcepp2 */
    KLMR_FX_TYPE_INT,  /* ini_fsp1 */
    KLMR_FX_TYPE_FIXED,  /* kijp1 */
    KLMR_FX_TYPE_FIXED,  /* kijp2 */
    KLMR_FX_TYPE_FIXED,  /* lsf12p1 */
    KLMR_FX_TYPE_FIXED,  /* lsf12p2 */
    KLMR_FX_TYPE_FIXED,  /* lsfp1 */
    KLMR_FX_TYPE_FIXED,  /* lsfp2 */
    KLMR_FX_TYPE_INT,  /* naccb_sp2 */
    KLMR_FX_TYPE_INT,  /* naccf_sp2 */
    KLMR_FX_TYPE_INT,  /* nconb_wp2 */
    KLMR_FX_TYPE_INT,  /* nconf_wp2 */
    KLMR_FX_TYPE_INT,  /* nnaccb_sp2 */
    KLMR_FX_TYPE_INT,  /* nnaccf_sp2 */
    KLMR_FX_TYPE_INT,  /* nnconb_wp2 */
    KLMR_FX_TYPE_INT,  /* nnconf_wp2 */
    KLMR_FX_TYPE_INT,  /* nnstrb_sp2 */
    KLMR_FX_TYPE_INT,  /* nnstrf_sp2 */
    KLMR_FX_TYPE_INT,  /* nphr_up2 */
    KLMR_FX_TYPE_INT,  /* nphr_up2nb */
    KLMR_FX_TYPE_INT,  /* nphr_up2nf */
    KLMR_FX_TYPE_FIXED,  /* nrgp1 */
    KLMR_FX_TYPE_FIXED,  /* nrgp2 */
    KLMR_FX_TYPE_INT,  /* nstrb_sp2 */
    KLMR_FX_TYPE_INT,  /* nstrf_sp2 */
    KLMR_FX_TYPE_INT,  /* nsyl_f0p2 */
    KLMR_FX_TYPE_INT,  /* nsyl_f2p2 */
    KLMR_FX_TYPE_INT,  /* nsyl_fp2 */
    KLMR_FX_TYPE_INT,  /* nsyl_up2 */
    KLMR_FX_TYPE_DICT,  /* nuc_sp2 */
    KLMR_FX_TYPE_INT,  /* nwrd_f0p2 */
    KLMR_FX_TYPE_INT,  /* nwrd_f2p2 */
    KLMR_FX_TYPE_INT,  /* nwrd_fp2 */
    KLMR_FX_TYPE_INT,  /* nwrd_up2 */
    KLMR_FX_TYPE_DICT,  /* p0 */
    KLMR_FX_TYPE_INT,  /* p0full */
    KLMR_FX_TYPE_DICT,  /* p1 */
    KLMR_FX_TYPE_DICT,  /* p2 */
    KLMR_FX_TYPE_DICT,  /* p3 */
    KLMR_FX_TYPE_INT,  /* p3full */
    KLMR_FX_TYPE_DICT,  /* p4 */
    KLMR_FX_TYPE_DICT,  /* pos_w0p2 */
    KLMR_FX_TYPE_DICT,  /* pos_w3p2 */
    KLMR_FX_TYPE_DICT,  /* pos_wp2 */
    KLMR_FX_TYPE_DICT,  /* s0p1 */
    KLMR_FX_TYPE_INT,  /* s0p2n */
    KLMR_FX_TYPE_DICT,  /* s3p2 */
    KLMR_FX_TYPE_INT,  /* s3p2n */
    KLMR_FX_TYPE_DICT,  /* sp1 */
    KLMR_FX_TYPE_DICT,  /* sp2 */
    KLMR_FX_TYPE_INT,  /* sp2fnb */
    KLMR_FX_TYPE_INT,  /* sp2fnf */
    KLMR_FX_TYPE_INT,  /* sp2n */
    KLMR_FX_TYPE_INT,  /* sp2nb */
    KLMR_FX_TYPE_INT,  /* sp2nf */
    KLMR_FX_TYPE_INT,  /* sp2wn */
    KLMR_FX_TYPE_INT,  /* sp2wnb */
    KLMR_FX_TYPE_INT,  /* sp2wnf */
    KLMR_FX_TYPE_DICT,  /* sptid */
    KLMR_FX_TYPE_FIXED,  /* srce */
    KLMR_FX_TYPE_FIXED,  /* srcm */
    KLMR_FX_TYPE_FIXED,  /* srcs */
    KLMR_FX_TYPE_INT,  /* statenp1 */
    KLMR_FX_TYPE_INT,  /* statenp2 */
    KLMR_FX_TYPE_BOOL,  /* str_s0p2 */
    KLMR_FX_TYPE_BOOL,  /* str_s3p2 */
    KLMR_FX_TYPE_INT,  /* str_sp1 */
    KLMR_FX_TYPE_INT,  /* str_sp2 */
    KLMR_FX_TYPE_DICT,  /* strc_sp1 */
    KLMR_FX_TYPE_DICT,  /* strc_sp2 */
    KLMR_FX_TYPE_FIXED,  /* vce_p1 */
    KLMR_FX_TYPE_FIXED,  /* vce_p2 */
    KLMR_FX_TYPE_INT,  /* w0p2n */
    KLMR_FX_TYPE_INT,  /* w3p2n */
    KLMR_FX_TYPE_DICT,  /* wp1 */
    KLMR_FX_TYPE_DICT,  /* wp2 */
    KLMR_FX_TYPE_INT,  /* wp2fnb */
    KLMR_FX_TYPE_INT,  /* wp2fnf */
    KLMR_FX_TYPE_INT,  /* wp2n */
    KLMR_FX_TYPE_INT,  /* xphon */
    KLMR_FX_TYPE_INT,  /* yphon */
};

const int32_t KLMR_FX_WIDTH[KLMR_FX_NUM] = {
    1,  /* acc_s0p2 */
    1,  /* acc_s3p2 */
    1,  /* acc_sp2 */
    1,  /* bnd_w */
    1,  /* durp1 */
    1,  /* durp2 */
    1,  /* endtone_fp2 */
    1,  /* f0dh1 */
    1,  /* f0dh2 */
    1,  /* f0p1 */
    1,  /* f0p2 */
    1,  /* fin_fsp2 */
    7,  /* flsfp1 */
    7,  /* flsfp2 */
    1,  /* genre_wp1 */
    1,  /* genre_wp2 */
    1,  /* hp_d */
    1,  /* hp_dur */
    1,  /* hp_f0 */
    1,  /* hp_fin_fsp1 */
    1,  /* hp_fin_w */
    1,  /* hp_ftype */
    1,  /* hp_genre_wp1 */
    1,  /* hp_h */
    1,  /* hp_htscap1 */
    1,  /* hp_htscap2 */
    1,  /* hp_htscap3 */
    1,  /* hp_htscdur */
    1,  /* hp_htscf01 */
    1,  /* hp_htscf02 */
    1,  /* hp_htscf03 */
    1,  /* hp_htscmcep1 */
    1,  /* hp_htscmcep2 */
    1,  /* hp_htscmcep3 */
    1,  /* hp_htscprvmcep */
    1,  /* hp_htscpstmcep */
    1,  /* hp_ini_fsp1 */
    1,  /* hp_ini_w */
    1,  /* hp_nrg */
    1,  /* hp_nsyl */
    1,  /* hp_p0 */
    1,  /* hp_p1 */
    1,  /* hp_p2 */
    1,  /* hp_p3 */
    1,  /* hp_pgrp */
    1,  /* hp_pp1 */
    1,  /* hp_ppos */
    1,  /* hp_s0 */
    1,  /* hp_s1 */
    1,  /* hp_s2 */
    1,  /* hp_scoda */
    1,  /* hp_sonset */
    1,  /* hp_spos */
    1,  /* hp_str */
    1,  /* hp_strc_sp1 */
    1,  /* hp_w0 */
    1,  /* hp_w1 */
    1,  /* hp_w1freq */
    1,  /* hp_w2 */
    1,  /* hp_wpos */
    1,  /* hp_xphon */
    1,  /* htscapdh11 */
    1,  /* htscapdh12 */
    1,  /* htscapdh21 */
    1,  /* htscapdh22 */
    1,  /* htscapp1 */
    1,  /* htscapp2 */
    1,  /* htscdurp1 */
    1,  /* htscdurp2 */
    1,  /* htscf0dh11 */
    1,  /* htscf0dh12 */
    1,  /* htscf0dh21 */
    1,  /* htscf0dh22 */
    1,  /* htscf0p1 */
    1,  /* htscf0p2 */
    1,  /* htscmcepdh11 */
    1,  /* htscmcepdh12 */
    1,  /* htscmcepdh21 */
    1,  /* htscmcepdh22 */
    1,  /* htscmcepp1 */
    1,  /* htscmcepp2 */
    1,  /* ini_fsp1 */
    1,  /* kijp1 */
    1,  /* kijp2 */
    12,  /* lsf12p1 */
    12,  /* lsf12p2 */
    6,  /* lsfp1 */
    6,  /* lsfp2 */
    1,  /* naccb_sp2 */
    1,  /* naccf_sp2 */
    1,  /* nconb_wp2 */
    1,  /* nconf_wp2 */
    1,  /* nnaccb_sp2 */
    1,  /* nnaccf_sp2 */
    1,  /* nnconb_wp2 */
    1,  /* nnconf_wp2 */
    1,  /* nnstrb_sp2 */
    1,  /* nnstrf_sp2 */
    1,  /* nphr_up2 */
    1,  /* nphr_up2nb */
    1,  /* nphr_up2nf */
    1,  /* nrgp1 */
    1,  /* nrgp2 */
    1,  /* nstrb_sp2 */
    1,  /* nstrf_sp2 */
    1,  /* nsyl_f0p2 */
    1,  /* nsyl_f2p2 */
    1,  /* nsyl_fp2 */
    1,  /* nsyl_up2 */
    1,  /* nuc_sp2 */
    1,  /* nwrd_f0p2 */
    1,  /* nwrd_f2p2 */
    1,  /* nwrd_fp2 */
    1,  /* nwrd_up2 */
    1,  /* p0 */
    3,  /* p0full */
    1,  /* p1 */
    1,  /* p2 */
    1,  /* p3 */
    3,  /* p3full */
    1,  /* p4 */
    1,  /* pos_w0p2 */
    1,  /* pos_w3p2 */
    1,  /* pos_wp2 */
    1,  /* s0p1 */
    1,  /* s0p2n */
    1,  /* s3p2 */
    1,  /* s3p2n */
    1,  /* sp1 */
    1,  /* sp2 */
    1,  /* sp2fnb */
    1,  /* sp2fnf */
    1,  /* sp2n */
    1,  /* sp2nb */
    1,  /* sp2nf */
    1,  /* sp2wn */
    1,  /* sp2wnb */
    1,  /* sp2wnf */
    1,  /* sptid */
    1,  /* srce */
    1,  /* srcm */
    1,  /* srcs */
    1,  /* statenp1 */
    1,  /* statenp2 */
    1,  /* str_s0p2 */
    1,  /* str_s3p2 */
    1,  /* str_sp1 */
    1,  /* str_sp2 */
    1,  /* strc_sp1 */
    1,  /* strc_sp2 */
    1,  /* vce_p1 */
    1,  /* vce_p2 */
    1,  /* w0p2n */
    1,  /* w3p2n */
    1,  /* wp1 */
    1,  /* wp2 */
    1,  /* wp2fnb */
    1,  /* wp2fnf */
    1,  /* wp2n */
    1,  /* xphon */
    1,  /* yphon */
};

const int32_t KLMR_FX_BUILD[KLMR_FX_NUM] = {
    0,  /* acc_s0p2 */
    0,  /* acc_s3p2 */
    0,  /* acc_sp2 */
    0,  /* bnd_w */
    0,  /* durp1 */
    0,  /* durp2 */
    0,  /* endtone_fp2 */
    0,  /* f0dh1 */
    0,  /* f0dh2 */
    1,  /* f0p1 */
    1,  /* f0p2 */
    0,  /* fin_fsp2 */
    1,  /* flsfp1 */
    1,  /* flsfp2 */
    0,  /* genre_wp1 */
    0,  /* genre_wp2 */
    0,  /* hp_d */
    0,  /* hp_dur */
    0,  /* hp_f0 */
    0,  /* hp_fin_fsp1 */
    0,  /* hp_fin_w */
    0,  /* hp_ftype */
    0,  /* hp_genre_wp1 */
    0,  /* hp_h */
    0,  /* hp_htscap1 */
    0,  /* hp_htscap2 */
    0,  /* hp_htscap3 */
    0,  /* hp_htscdur */
    0,  /* hp_htscf01 */
    0,  /* hp_htscf02 */
    0,  /* hp_htscf03 */
    0,  /* hp_htscmcep1 */
    0,  /* hp_htscmcep2 */
    0,  /* hp_htscmcep3 */
    0,  /* hp_htscprvmcep */
    0,  /* hp_htscpstmcep */
    0,  /* hp_ini_fsp1 */
    0,  /* hp_ini_w */
    0,  /* hp_nrg */
    0,  /* hp_nsyl */
    0,  /* hp_p0 */
    0,  /* hp_p1 */
    0,  /* hp_p2 */
    0,  /* hp_p3 */
    0,  /* hp_pgrp */
    0,  /* hp_pp1 */
    0,  /* hp_ppos */
    0,  /* hp_s0 */
    0,  /* hp_s1 */
    0,  /* hp_s2 */
    0,  /* hp_scoda */
    0,  /* hp_sonset */
    0,  /* hp_spos */
    0,  /* hp_str */
    0,  /* hp_strc_sp1 */
    0,  /* hp_w0 */
    0,  /* hp_w1 */
    0,  /* hp_w1freq */
    0,  /* hp_w2 */
    0,  /* hp_wpos */
    0,  /* hp_xphon */
    0,  /* htscapdh11 */
    0,  /* htscapdh12 */
    0,  /* htscapdh21 */
    0,  /* htscapdh22 */
    0,  /* htscapp1 */
    0,  /* htscapp2 */
    0,  /* htscdurp1 */
    0,  /* htscdurp2 */
    0,  /* htscf0dh11 */
    0,  /* htscf0dh12 */
    0,  /* htscf0dh21 */
    0,  /* htscf0dh22 */
    0,  /* htscf0p1 */
    0,  /* htscf0p2 */
    0,  /* htscmcepdh11 */
    0,  /* htscmcepdh12 */
    0,  /* htscmcepdh21 */
    0,  /* htscmcepdh22 */
    0,  /* htscmcepp1 */
    0,  /* htscmcepp2 */
    0,  /* ini_fsp1 */
    1,  /* kijp1 */
    1,  /* kijp2 */
    1,  /* lsf12p1 */
    1,  /* lsf12p2 */
    1,  /* lsfp1 */
    1,  /* lsfp2 */
    0,  /* naccb_sp2 */
    0,  /* naccf_sp2 */
    0,  /* nconb_wp2 */
    0,  /* nconf_wp2 */
    0,  /* nnaccb_sp2 */
    0,  /* nnaccf_sp2 */
    0,  /* nnconb_wp2 */
    0,  /* nnconf_wp2 */
    0,  /* nnstrb_sp2 */
    0,  /* nnstrf_sp2 */
    0,  /* nphr_up2 */
    0,  /* nphr_up2nb */
    0,  /* nphr_up2nf */
    0,  /* nrgp1 */
    0,  /* nrgp2 */
    0,  /* nstrb_sp2 */
    0,  /* nstrf_sp2 */
    0,  /* nsyl_f0p2 */
    0,  /* nsyl_f2p2 */
    0,  /* nsyl_fp2 */
    0,  /* nsyl_up2 */
    0,  /* nuc_sp2 */
    0,  /* nwrd_f0p2 */
    0,  /* nwrd_f2p2 */
    0,  /* nwrd_fp2 */
    0,  /* nwrd_up2 */
    0,  /* p0 */
    0,  /* p0full */
    0,  /* p1 */
    0,  /* p2 */
    0,  /* p3 */
    0,  /* p3full */
    0,  /* p4 */
    0,  /* pos_w0p2 */
    0,  /* pos_w3p2 */
    0,  /* pos_wp2 */
    0,  /* s0p1 */
    0,  /* s0p2n */
    0,  /* s3p2 */
    0,  /* s3p2n */
    0,  /* sp1 */
    0,  /* sp2 */
    0,  /* sp2fnb */
    0,  /* sp2fnf */
    0,  /* sp2n */
    0,  /* sp2nb */
    0,  /* sp2nf */
    0,  /* sp2wn */
    0,  /* sp2wnb */
    0,  /* sp2wnf */
    1,  /* sptid */
    1,  /* srce */
    1,  /* srcm */
    1,  /* srcs */
    1,  /* statenp1 */
    1,  /* statenp2 */
    0,  /* str_s0p2 */
    0,  /* str_s3p2 */
    0,  /* str_sp1 */
    0,  /* str_sp2 */
    0,  /* strc_sp1 */
    0,  /* strc_sp2 */
    1,  /* vce_p1 */
    1,  /* vce_p2 */
    0,  /* w0p2n */
    0,  /* w3p2n */
    0,  /* wp1 */
    0,  /* wp2 */
    0,  /* wp2fnb */
    0,  /* wp2fnf */
    0,  /* wp2n */
    0,  /* xphon */
    0,  /* yphon */
};

const char *const KLMR_POS[6] = {"-", "CONTENT", "CONTENT", "CONTENT", "CONTENT", "AUX"};
const char *const KLMR_ENDTONE[5] = {"-", "L-H", "L-H", "L-H", "L-L"};
const char *const KLMR_FX_STRC_SP1 = "-NOC";
const char *const KLMR_FX_STRC_SP2 = "-NOC";

}  // extern "C"
