#pragma once
// The PayGo Web client library's C interface, declared from the vendor's published API
// documentation: the integer types of its Linux build, the capture
// request structure, the codes a till uses and the functions' signatures. The library is loaded
// with dlopen; nothing here links against it.
//
// The Linux build uses the platform's long for its 32-bit names, so on x86-64 Int32/Uint32 are
// 8 bytes and the capture request is 12520 bytes; the structure is declared with these types,
// never with fixed-width ones.

#include <cstddef>

extern "C" {

typedef short Int16;
typedef unsigned short Uint16;
typedef unsigned short Word;
typedef unsigned char Byte;
typedef int Bool;
typedef long Int32;
typedef unsigned long Uint32;

enum : int {
    PWMENU_MAXINTENS = 40,
};

// One capture the library asks of the till (PW_iExecTransac fills an array of them).
typedef struct {
    Word wIdentificador;                     // PWINFO the answer goes to
    Byte bTipoDeDado;                        // PWDAT_xxx
    char szPrompt[84];
    Byte bNumOpcoesMenu;
    char vszTextoMenu[PWMENU_MAXINTENS][41];
    char vszValorMenu[PWMENU_MAXINTENS][256];
    char szMascaraDeCaptura[41];             // '@' marks a typed position
    Byte bTiposEntradaPermitidos;            // PWTYP_xxx
    Byte bTamanhoMinimo;
    Byte bTamanhoMaximo;
    Uint32 ulValorMinimo;
    Uint32 ulValorMaximo;
    Byte bOcultarDadosDigitados;
    Byte bValidacaoDado;                     // PWVAL_xxx
    Byte bAceitaNulo;
    char szValorInicial[41];
    Byte bTeclasDeAtalho;
    char szMsgValidacao[84];
    char szMsgConfirmacao[84];
    char szMsgDadoMaior[84];
    char szMsgDadoMenor[84];
    Byte bCapturarDataVencCartao;
    Uint32 ulTipoEntradaCartao;              // 1 typed, 2 pin pad, 3 both
    Byte bItemInicial;
    Byte bNumeroCapturas;
    char szMsgPrevia[84];
    Byte bTipoEntradaCodigoBarras;
    Byte bOmiteMsgAlerta;
    Byte bIniciaPelaEsquerda;
    Byte bNotificarCancelamento;
    Byte bAlinhaPelaDireita;
} PW_GetData;

typedef Int16 (*PW_iInit_t)(const char *pszWorkingDir);
typedef Int16 (*PW_iNewTransac_t)(Byte bOper);
typedef Int16 (*PW_iAddParam_t)(Word wParam, const char *pszValue);
typedef Int16 (*PW_iExecTransac_t)(PW_GetData vstParam[], Int16 *piNumParam);
typedef Int16 (*PW_iGetResult_t)(Int16 iInfo, char *pszData, Uint32 ulDataSize);
typedef Int16 (*PW_iConfirmation_t)(Uint32 ulResult, const char *pszReqNum, const char *pszLocRef,
                                    const char *pszExtRef, const char *pszVirtMerch, const char *pszAuthSyst);
typedef Int16 (*PW_iIdleProc_t)(void);
typedef Int16 (*PW_iPPEventLoop_t)(char *pszDisplay, Uint32 ulDisplaySize);
typedef Int16 (*PW_iPPAbort_t)(void);
typedef Int16 (*PW_iPPIndex_t)(Uint16 uiIndex);   // PW_iPPGetCard, GetPIN, GetData, GoOnChip, ...
typedef Int16 (*PW_iPPRemoveCard_t)(void);
typedef Int16 (*PW_iPPDisplay_t)(const char *pszMsg);

} // extern "C"

#if defined(__LP64__)
static_assert(sizeof(PW_GetData) == 12520, "the capture request must have the 64-bit library's layout");
static_assert(offsetof(PW_GetData, ulValorMinimo) == 12016 && offsetof(PW_GetData, ulTipoEntradaCartao) == 12416,
              "the capture request must have the 64-bit library's layout");
#endif

namespace corvane::tef::pgweb {

// Return codes (PWRET_xxx).
enum Ret : Int16 {
    OK = 0,
    FROMHOSTPENDTRN = -2599,
    FROMHOSTPOSAUTHERR = -2598,
    FROMHOST = -2596,
    HOSTCONNERR = -2583,
    HOSTTIMEOUT = -2585,
    PINPADERR = -2580,
    QRCODEERR = -2556,
    INVPARAM = -2499,
    NOTINST = -2498,
    MOREDATA = -2497,
    NODATA = -2496,
    DISPLAY = -2495,
    INVCALL = -2494,
    NOTHING = -2493,
    BUFOVFLW = -2492,
    CANCEL = -2491,
    TIMEOUT = -2490,
    PPNOTFOUND = -2489,
    TRNNOTINIT = -2488,
    DLLNOTINIT = -2487,
    FALLBACK = -2486,
    WRITERR = -2485,
    PPCOMERR = -2484,
    NOMANDATORY = -2483,
};

// Operations (PWOPER_xxx).
enum Oper : Byte {
    OPER_NULL = 0x00,
    OPER_INSTALL = 0x01,
    OPER_REPRINT = 0x10,
    OPER_ADMIN = 0x20,
    OPER_SALE = 0x21,
    OPER_SALEVOID = 0x22,
    OPER_VERSION = 0xFC,
};

// Capture kinds (PWDAT_xxx).
enum Dat : Byte {
    DAT_MENU = 1,
    DAT_TYPED = 2,
    DAT_CARDINF = 3,
    DAT_PPENTRY = 5,
    DAT_PPENCPIN = 6,
    DAT_CARDOFF = 9,
    DAT_CARDONL = 10,
    DAT_PPCONF = 11,
    DAT_BARCODE = 12,
    DAT_PPREMCRD = 13,
    DAT_PPGENCMD = 14,
    DAT_PPDATAPOSCNF = 16,
    DAT_USERAUTH = 17,
    DAT_DSPCHECKOUT = 18,
    DAT_TSTKEY = 19,
    DAT_DSPQRCODE = 20,
};

// Characters a typed capture accepts (bTiposEntradaPermitidos).
enum Typ : Byte {
    TYP_READONLY = 0,
    TYP_NUMERIC = 1,
    TYP_ALPHA = 2,
    TYP_ALPHANUM = 3,
    TYP_ALPHANUMSPEC = 7,
};

// Information codes (PWINFO_xxx).
enum Info : Word {
    OPERATION = 2,
    POSID = 17,
    AUTNAME = 21,
    AUTVER = 22,
    AUTDEV = 23,
    MERCHCNPJCPF = 28,
    AUTCAP = 36,
    TOTAMNT = 37,
    CURRENCY = 38,
    CURREXP = 39,
    FISCALREF = 40,
    CARDTYPE = 41,
    PRODUCTNAME = 42,
    DATETIME = 49,
    REQNUM = 50,
    AUTHSYST = 53,
    VIRTMERCH = 54,
    AUTMERCHID = 56,
    FINTYPE = 59,
    INSTALLMENTS = 60,
    INSTALLMDATE = 61,
    RESULTMSG = 66,
    CNFREQ = 67,
    AUTLOCREF = 68,
    AUTEXTREF = 69,
    AUTHCODE = 70,
    AUTRESPCODE = 71,
    CARDNAME = 75,
    RCPTFULL = 82,
    RCPTMERCH = 83,
    RCPTCHOLDER = 84,
    RCPTCHSHORT = 85,
    TRNORIGDATE = 87,
    TRNORIGNSU = 88,
    TRNORIGAMNT = 96,
    TRNORIGAUTH = 98,
    TRNORIGTIME = 115,
    TRNORIGLOCREF = 120,
    AUTHSYSTEXTENDED = 135,
    CARDENTMODE = 192,
    CARDFULLPAN = 193,
    CARDEXPDATE = 194,
    CARDNAMESTD = 196,
    PRODNAMEDESC = 197,
    CARDPARCPAN = 200,
    BARCODENTMODE = 233,
    BARCODE = 234,
    RCPTPRN = 244,
    AUTHMNGTUSER = 245,
    AUTHTECHUSER = 246,
    PAYMNTTYPE = 7969,
    DEFAULTCARDPARCPAN = 8002,
    AUTHPOSQRCODE = 8055,
    WALLETUSERIDTYPE = 8065,
    USINGPINPAD = 32513,
    PPCOMMPORT = 32514,
    IDLEPROCTIME = 32516,
    PNDAUTHSYST = 32517,
    PNDVIRTMERCH = 32518,
    PNDREQNUM = 32519,
    PNDAUTLOCREF = 32520,
    PNDAUTEXTREF = 32521,
    LOCALINFO1 = 32522,
    SERVERPND = 32523,
    DSPQRPREF = 32592,
    UNIQUEID = 49040,
};

// Confirmation statuses (PW_iConfirmation's ulResult).
enum Cnf : Uint32 {
    CNF_CNF_AUTO = 0x00000121,
    CNF_CNF_MANU_AUT = 0x00003221,
    CNF_REV_MANU_AUT = 0x00003231,
    CNF_REV_PRN_AUT = 0x00013131,
    CNF_REV_DISP_AUT = 0x00023131,
    CNF_REV_COMM_AUT = 0x00033131,
    CNF_REV_ABORT = 0x00043131,
    CNF_REV_OTHER_AUT = 0x00073131,
    CNF_REV_PWR_AUT = 0x00083131,
    CNF_REV_FISC_AUT = 0x00093131,
};

// What the till declares it can do (PWINFO_AUTCAP, summed).
enum Cap : int {
    CAP_FIXED_VALUE = 4,
    CAP_SEPARATE_RECEIPTS = 8,
    CAP_REDUCED_RECEIPT = 16,
    CAP_CHECKOUT_MESSAGES = 128,
    CAP_CHECKOUT_QRCODE = 256,
};

} // namespace corvane::tef::pgweb
