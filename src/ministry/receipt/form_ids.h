// The element ids of the ministry's e-Reçete form and of its two animal
// search windows. Constants; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

inline constexpr std::string_view rxMainPrefix =
    "ctl00_ctl00_ctl00_bodyCPH_ContentPlaceHolder1_cntRECEIPTBodyContent_";

// The main-form id ending in `suffix`.
inline std::string rxID(std::string_view suffix) {
  return std::string(rxMainPrefix) + std::string(suffix);
}

inline constexpr std::string_view rxReceiptDefaultPath =
    "/Modules/RECEIPT/Pages/ReceiptDefault.aspx";
inline constexpr std::string_view rxReceiptNewPath =
    "/Modules/RECEIPT/Pages/Receipt/ReceiptPageNew.aspx?type=1";

// The add-diagnosis button carries no main-form prefix.
inline constexpr std::string_view rxAddDiseaseID =
    "bodyCPH_ContentPlaceHolder1_cntRECEIPTBodyContent_imgAddDisease";

// The owner block's fields (the vaccine form passes its own).
struct ownerFields {
  std::string nameID;
  std::string addressID;
  std::string tcID;
};

inline const ownerFields rxOwnerFields{
    .nameID = rxID("txtAnimalOwnerName"),
    .addressID = rxID("txtAnimalOwnerAddress"),
    .tcID = rxID("txtPersonIdNo"),
};

// The ids of the two animal search paths and of the form's animal grid.
struct animalScreens {
  std::string chipButtonID, chipURLSub, chipPrefix;
  std::string tagButtonID, tagURLSub, tagPrefix;
  std::string mainGridID;
};

inline const animalScreens rxAnimalScreens{
    .chipButtonID = rxID("ReceiptAddOtherAnimal_RadOtherAnimal_ctl00_ctl02_ctl00_bntPetVet"),
    .chipURLSub = "KKBSAnimalSearchModalPage",
    .chipPrefix = "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UCKKBSAnimalSearch_",
    .tagButtonID = rxID("ReceiptAddOtherAnimal_RadOtherAnimal_ctl00_ctl02_ctl00_btnAnimalMultiple"),
    .tagURLSub = "ReceiptOtherAnimalSearchModalPage",
    .tagPrefix =
        "ctl00_ctl00_ContentPlaceHolder1_ContentPlaceHolderBody_UcReceiptOtherAnimalSearch_",
    .mainGridID = rxID("ReceiptAddOtherAnimal_RadOtherAnimal"),
};

}  // namespace korvane::ministry
