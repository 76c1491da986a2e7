// The element ids, page paths and URL marks of the ministry's ATS vaccine
// certificate pages: the form, its animal search windows and owner block,
// the vaccine stock window with its two grids and stock-type radios, and
// the certificate detail page. Constants; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "ministry/receipt/form_ids.h"

namespace korvane::ministry {

inline constexpr std::string_view atsMainPrefix =
    "ctl00_ctl00_ctl00_bodyCPH_ContentPlaceHolder1_cntVACCINEBodyContent_";

// The vaccine form's id ending in `suffix`.
inline std::string atsID(std::string_view suffix) {
  return std::string(atsMainPrefix) + std::string(suffix);
}

inline constexpr std::string_view atsModulePath = "/Modules/RECEIPT/Pages/VaccineDefault.aspx";
inline constexpr std::string_view atsFormPath =
    "/Modules/RECEIPT/Pages/ATS/VaccineReceipt/VaccineReceiptPage.aspx?type=1";
// The ministry's page that locks the ATS pages until a vaccine order is accepted.
inline constexpr std::string_view atsBlockerMark = "VaccineOrderApprovalForClinic.aspx";
inline constexpr std::string_view atsAppChooserMark = "SelectApplication";
// The form's address, lower-cased.
inline constexpr std::string_view atsFormMark = "vaccinereceiptpage";

inline constexpr std::string_view atsSpeciesSuffix = "cbxAnimalType";
inline constexpr std::string_view atsDatePickerSuffix = "dpApplicationDate";
inline constexpr std::string_view atsDateInputSuffix = "dpApplicationDate_dateInput";
inline constexpr std::string_view atsSaveSuffix = "btnInsert2";
inline constexpr std::string_view atsAddVaccineSuffix =
    "RadGridProduct_ctl00_ctl02_ctl00_InitInsertButton";

inline const animalScreens atsAnimalScreens{
    .chipButtonID = atsID("ReceiptAddOtherAnimal_RadOtherAnimal_ctl00_ctl02_ctl00_bntPetVet"),
    .chipURLSub = "VaccineKKBSAnimalSearchModalPage",
    .chipPrefix =
        "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UCVaccineKKBSAnimalSearch_",
    .tagButtonID =
        atsID("ReceiptAddOtherAnimal_RadOtherAnimal_ctl00_ctl02_ctl00_btnAnimalMultiple"),
    .tagURLSub = "VaccineReceiptOtherAnimalSearchModalPage",
    .tagPrefix =
        "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UcVaccineReceiptOtherAnimalSearch_",
    .mainGridID = atsID("ReceiptAddOtherAnimal_RadOtherAnimal"),
};

inline const ownerFields atsOwnerFields{
    .nameID = atsID("txtAnimalOwnerName"),
    .addressID = atsID("txtAnimalOwnerAddress"),
    .tcID = atsID("txtPersonIdNo"),
};

// The vaccine stock window.
inline constexpr std::string_view atsStockURLSub = "UcVaccineStockSearchModalPage";
inline constexpr std::string_view atsStockPrefix =
    "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UcVaccineStockSearch_";
inline constexpr std::string_view atsStockTypeGroup =
    "ctl00$ctl00$ContentPlaceHolder1$ContentPlaceHolderBody$UcVaccineStockSearch$rbtnStockType";

inline std::string atsStockID(std::string_view suffix) {
  return std::string(atsStockPrefix) + std::string(suffix);
}

// The certificate detail page (its ids carry no "ctl00_" parts).
inline constexpr std::string_view atsDetailPageName = "VaccineReceiptDetailPage";
inline constexpr std::string_view atsDetailSerialID =
    "bodyCPH_ContentPlaceHolder1_cntVACCINEBodyContent_lblSerialNoValue";
inline constexpr std::string_view atsDetailDateID =
    "bodyCPH_ContentPlaceHolder1_cntVACCINEBodyContent_lblApplicationDateValue";

}  // namespace korvane::ministry
