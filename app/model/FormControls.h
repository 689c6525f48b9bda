#pragma once
// The controls of the main window, one line each, in the order the view lays them out:
// X(name, kind, page, box, text, label, items, flags) — see ControlSpec in app/Control.h.
// Pages: 0 browser, 1 accounts, 2 one group, 3 group bid, 4 favorites, 5 service.
// Boxes named Box_/Line_ are containers of this program's own; the others are the window's controls.

// clang-format off
#define VELBRIN_TFORM3_CONTROLS(X)                                                                             \
    X(Caption, Window, -1, "", "Velbrin - 광고관리", "", "", NoFlags)                                           \
    X(NewsPanel, Panel, -1, "", "*********[알림]", "", "", Ticker)                                              \
    X(NxPageControl1, Tabs, -1, "", "", "", "", NoFlags)                                                          \
    X(NxTabSheet1, Page, 0, "", "  Velbrin - 광고관리 ", "", "", NoFlags)                                       \
    X(NxTabSheet3, Page, 1, "", "  광고계정  관리    ", "", "", NoFlags)                                        \
    X(NxTabSheet2, Page, 2, "", "  한그룹 실행/ 설정관리   ", "", "", NoFlags)                                  \
    X(NxTabSheet4, Page, 3, "", "  그룹 입찰 설정     ", "", "", NoFlags)                                       \
    X(NxTabSheet6, Page, 4, "", "   즐겨찾기 입찰   ", "", "", NoFlags)                                         \
    X(NxTabSheet5, Page, 5, "", "  서비스 신청            ", "", "", NoFlags)                                   \
    /* page 0: address bar and browser host */                                                                 \
    X(AddressPnl, Panel, 0, "", "", "", "", StartsDisabled)                                                    \
    X(GoBtn, Button, 0, "AddressPnl", "네이버 아이디 로그인", "", "", NoFlags)                                  \
    X(AddressEdt, Edit, 0, "AddressPnl", "", "", "", FillsRow)                                                 \
    X(Button8, Button, 0, "AddressPnl", "Go", "", "", NoFlags)                                                 \
    X(CEFWindowParent1, BrowserHost, 0, "", "", "", "", NoFlags)                                               \
    X(PageControl1, Tabs, 0, "", "", "", "", HiddenOnShow)                                                     \
    X(Memo1, Memo, 0, "", "", "", "", HiddenOnShow)                                                            \
    /* page 1: accounts */                                                                                     \
    X(Edit4, Edit, 1, "", "", "아이디", "", NoFlags)                                                            \
    X(Edit5, PasswordEdit, 1, "", "", "비밀번호", "", NoFlags)                                                  \
    X(loginCheckBox, CheckBox, 1, "", "네이버 아이디로 로그인", "", "", NoFlags)                                \
    X(Button12, Button, 1, "", "아이디 추가", "", "", NoFlags)                                                  \
    X(Button13, Button, 1, "", "아이디 삭제", "", "", NoFlags)                                                  \
    X(Panel23, Panel, 1, "", "아이디 추가중 잠시만 기다리세요...........", "", "", StartsHidden)                \
    /* page 2: one group */                                                                                    \
    X(ID_ComboBox, ComboBox, 2, "", "아이디 선택", "", "아이디 선택", NoFlags)                                  \
    X(Campaign_ComboBox, ComboBox, 2, "", "캠페인 선택", "", "", NoFlags)                                       \
    X(Group_ComboBox, ComboBox, 2, "", "그룹 선택", "", "", NoFlags)                                            \
    X(Button18, Button, 2, "", "멀티 입찰 실행", "", "", NoFlags)                                               \
    X(Button16, Button, 2, "", "한그룹입찰 실행", "", "", NoFlags)                                              \
    X(Button17, Button, 2, "", "한그룹입찰 중지", "", "", StartsDisabled)                                       \
    X(BasicLoopState, Label, 2, "", "상태: 중지됨", "", "", NoFlags)                                             \
    X(HistoryButton, Button, 2, "", "입찰기록 보기", "", "", NoFlags)                                           \
    X(EstimatorComboBox, ComboBox, 2, "", "단계 사다리", "입찰가 추정", "단계 사다리|학습", NoFlags)             \
    X(BasciWaitTimeEdit, UpDownEdit, 2, "", "10", "입찰대기시간", "", NoFlags)                                  \
    X(Label2, Label, 2, "", "지역 코드 찾기 => ", "", "", LinkCaption)                                          \
    X(Box_Editor, GroupBox, 2, "", "환경설정", "", "", NoFlags)                                                 \
    X(ComboBox1, ComboBox, 2, "Box_Editor", "설정 항목 선택", "", "설정 항목 선택|최대값|최소값|목표순위|가감액|PC/Mobile선택|지역설정", NoFlags) \
    X(SetVal_Edit, Edit, 2, "Box_Editor", "값입력", "", "", NoFlags)                                            \
    X(PCMOBILEComboBox, ComboBox, 2, "Box_Editor", "PC/Mobile 선택", "", "PC/Mobile 선택|PC|MOBILE", StartsHidden) \
    X(Button14, Button, 2, "Box_Editor", "설정값 변경", "", "", NoFlags)                                        \
    X(Button15, Button, 2, "Box_Editor", "환경설정 저장", "", "", NoFlags)                                      \
    X(DataLoading_Panel, Panel, 2, "", "데이터 조회중 ..........", "", "", StartsHidden)                        \
    X(Panel21, Panel, 2, "", "잠시만 기다리세요 ..........", "", "", StartsHidden)                             \
    /* page 3: group bid */                                                                                    \
    X(Button24, Button, 3, "", "선택이동[입찰]", "", "", NoFlags)                                               \
    X(Button1, Button, 3, "", "선택삭제", "", "", NoFlags)                                                      \
    X(Button32, Button, 3, "", "그룹 입찰 실행", "", "", NoFlags)                                               \
    X(Button33, Button, 3, "", "그룹 입찰 중지", "", "", NoFlags)                                               \
    X(GroupLoopState, Label, 3, "", "상태: 중지됨", "", "", NoFlags)                                             \
    X(Button7, Button, 3, "", "그룹 저장", "", "", NoFlags)                                                     \
    X(BidWaitTimeSec, UpDownEdit, 3, "", "10", "대시간(초단위)", "", NoFlags)                                   \
    X(Multi_BasicCheckBox, CheckBox, 3, "", "기본값 입찰 - 아래의 값 기준으로 입찰", "", "", NoFlags)           \
    X(Box_Defaults, GroupBox, 3, "", "기본값 설정 - 사용불가 상태", "", "", NoFlags)                            \
    X(GroupTargerRank, Edit, 3, "Box_Defaults", "1", "목표순위", "", NoFlags)                                   \
    X(MaxMoney, Edit, 3, "Box_Defaults", "100000", "입찰최대값", "", NoFlags)                                   \
    X(MinMoney, Edit, 3, "Box_Defaults", "70", "입찰최소값", "", NoFlags)                                       \
    X(PCMobileSelect, ComboBox, 3, "Box_Defaults", "선택", "PC/Mobile", "선택|PC|MOBILE", NoFlags)              \
    X(MultiAddSubMoney, Edit, 3, "Box_Defaults", "10", "가감액", "", NoFlags)                                   \
    /* page 4: favorites */                                                                                    \
    X(FavoritesTopPanel, Panel, 4, "", "", "", "", NoFlags)                                                    \
    X(Button34, Button, 4, "FavoritesTopPanel", "즐겨찾기", "1. 즐겨찾기 불러오기", "", NoFlags)               \
    X(Box_FavoriteRun, GroupBox, 4, "FavoritesTopPanel", "즐겨찾기 실행 여부", "", "", NoFlags)                 \
    X(CheckBox100, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox101, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox102, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox103, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox104, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox105, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox106, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox107, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox108, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(CheckBox109, CheckBox, 4, "Box_FavoriteRun", "", "", "", NoFlags)                                        \
    X(Box_FavoriteBid, GroupBox, 4, "FavoritesTopPanel", "   입찰설정    ", "", "", NoFlags)                    \
    X(Button36, Button, 4, "Box_FavoriteBid", "입찰실행", "", "", NoFlags)                                      \
    X(Button38, Button, 4, "Box_FavoriteBid", "입찰중지", "", "", StartsDisabled)                               \
    X(LabelLoopState, Label, 4, "Box_FavoriteBid", "상태: 중지됨", "", "", NoFlags)                              \
    X(Box_FavoriteOptions, GroupBox, 4, "FavoritesTopPanel", "   키워드 항목 설정   ", "", "", NoFlags)         \
    X(ComboBox3, ComboBox, 4, "Box_FavoriteOptions", "설정 항목 선택", "", "설정 항목 선택|최대값|최소값|목표순위|가감액|PC/Mobile선택|지역설정", NoFlags) \
    X(SetVal_Edit2, Edit, 4, "Box_FavoriteOptions", "값입력", "", "", NoFlags)                                  \
    X(PCMOBILEComboBox2, ComboBox, 4, "Box_FavoriteOptions", "PC/Mobile 선택", "", "PC/Mobile 선택|PC|MOBILE", StartsHidden) \
    X(Button39, Button, 4, "Box_FavoriteOptions", "설정값 변경", "", "", NoFlags)                               \
    X(Button35, Button, 4, "Box_FavoriteOptions", "환경설정 저장", "", "", NoFlags)                             \
    X(LabelWaitTimeEdit, Edit, 4, "Box_FavoriteOptions", "10", "입찰대기시간", "", NoFlags)                     \
    X(CheckBox1, CheckBox, 4, "FavoritesTopPanel", "BZ 사용", "", "", NoFlags)                                  \
    X(Box_BZ, GroupBox, 4, "FavoritesTopPanel", "BZ", "", "", NoFlags)                                          \
    X(BZExe, RadioButton, 4, "Box_BZ", "BZ 실행", "", "", NoFlags)                                              \
    X(BZNotExe, RadioButton, 4, "Box_BZ", "BZ 중지", "", "", StartsChecked)                                     \
    X(BZTimeStart, Edit, 4, "Box_BZ", "10", "BZ실행시간", "", NoFlags)                                          \
    X(BZTimeEnd, Edit, 4, "Box_BZ", "10", "~", "", NoFlags)                                                     \
    X(BzTime, Edit, 4, "Box_BZ", "10", "비즈머니확인시간", "", NoFlags)                                         \
    X(BZMaxWaitCnt, Edit, 4, "Box_BZ", "10", "최대대기횟수", "", NoFlags)                                       \
    X(BzRankCheckWaitTime, Edit, 4, "Box_BZ", "10", "순위 확인 시간", "", NoFlags)                              \
    X(BeforeBizMoneyText, Edit, 4, "Box_BZ", "10", "이전 비즈금액", "", NoFlags)                                \
    X(BzState, Label, 4, "Box_BZ", "BZ 상태: 꺼짐", "", "", NoFlags)                                            \
    X(Box_BZMoney, GroupBox, 4, "Box_BZ", "    BZ 비즈머니 차액 세팅   ", "", "", NoFlags)                      \
    X(Line_BZ1, Line, 4, "Box_BZMoney", "비즈머니 차액이                        원 이상이면 키워드  OFF 한 후              초 동안 대기 한다.", "1)", "", NoFlags) \
    X(BZMoneySet1, Edit, 4, "Line_BZ1", "10", "", "", NoFlags)                                                 \
    X(OffWaitTime1, Edit, 4, "Line_BZ1", "10", "", "", NoFlags)                                                \
    X(Line_BZ2, Line, 4, "Box_BZMoney", "비즈머니 차액이                        원 이상이면 키워드  OFF 한 후              초 동안 대기 한다.", "2)", "", NoFlags) \
    X(BZMoneySet2, Edit, 4, "Line_BZ2", "10", "", "", NoFlags)                                                 \
    X(OffWaitTime2, Edit, 4, "Line_BZ2", "10", "", "", NoFlags)                                                \
    X(NxPageControl2, Tabs, 4, "", "", "", "", NoFlags)                                                        \
    /* page 5: service, with the settings group */                                                             \
    X(Box_Settings, GroupBox, 5, "", "환경설정", "", "", NoFlags)                                               \
    X(CheckBox2, CheckBox, 5, "Box_Settings", "Debug Mode", "", "", NoFlags)                                    \
    X(RankDataView_CheckBox, CheckBox, 5, "Box_Settings", "Debug Mode --- 랭킹정보", "", "", NoFlags)           \
    X(Button10, Button, 5, "Box_Settings", "토큰정보보기", "", "", NoFlags)                                      \
    X(BizMoneyCheckVal, Edit, 5, "Box_Settings", "-100", "비즈머니                           원 이하  입찰하지 않음", "", NoFlags) \
    X(RunTimeCheckBox, CheckBox, 5, "Box_Settings", "입찰 시간 설정", "", "", NoFlags)                          \
    X(RunStartTime, UpDownEdit, 5, "Box_Settings", "1", "", "", NoFlags)                                       \
    X(RunEndTime, UpDownEdit, 5, "Box_Settings", "24", "~", "", NoFlags)                                       \
    X(webRefrechTimerCheck, CheckBox, 5, "Box_Settings", "웹 리프레쉬 실행", "", "", NoFlags)                   \
    X(logWriteStartCheckBox, CheckBox, 5, "Box_Settings", "로그 정보  pc에 기록 하기      ", "", "", NoFlags)  \
    X(Button42, Button, 5, "Box_Settings", "비즈머니 보기", "", "", NoFlags)                                    \
    X(BizMoneyWaitTime, UpDownEdit, 5, "Box_Settings", "1", "비즈머니 확인 시간 분", "", NoFlags)               \
    X(RequestBudgetState, Label, 5, "Box_Settings", "요청 한도: -", "", "", NoFlags)                          \
    /* spare and test controls, hidden when the window is shown */                                             \
    X(GroupBox5, GroupBox, 5, "", "GroupBox5", "", "", HiddenOnShow)                                           \
    X(Button2, Button, 5, "GroupBox5", "Button2", "", "", HiddenOnShow)                                        \
    X(Button3, Button, 5, "GroupBox5", "Button3", "", "", HiddenOnShow)                                        \
    X(Button4, Button, 5, "GroupBox5", "Button4", "", "", HiddenOnShow)                                        \
    X(Button5, Button, 5, "GroupBox5", "Button5", "", "", HiddenOnShow)                                        \
    X(Debug_Button40, Button, 5, "GroupBox5", "계정로그인Test", "", "", HiddenOnShow)                           \
    X(Debug_Button41, Button, 5, "GroupBox5", "Debug_Button41", "", "", HiddenOnShow)                          \
    X(AutoLogin_CheckBox, CheckBox, 5, "", "AutoLogin", "", "", HiddenOnShow)                                  \
    X(Relogin_time_Edit, Edit, 5, "", "", "", "", HiddenOnShow)                                                \
    X(AD_ID_NAVER_BUTTON, Button, 5, "", "AD_ID_NAVER_BUTTON", "", "", HiddenOnShow)                           \
    X(ComboBox2, ComboBox, 5, "", "", "", "", HiddenOnShow)                                                    \
    X(Button11, Button, 5, "", "광고 로그아웃", "", "", HiddenOnShow)                                           \
    X(Auth_refreshToken_test, Edit, 5, "", "", "", "", HiddenOnShow)                                           \
    X(Auth_refreshToken_test_Button9, Button, 5, "", "Auth_refreshToken_test", "", "", HiddenOnShow)           \
    X(Keyword_onoff_Button43, Button, 5, "", "OFF 키워드", "", "", HiddenOnShow)                                \
    X(Keyword_onoff_Button44, Button, 5, "", "ON 키워드", "", "", HiddenOnShow)                                 \
    X(NaverLoginScriptMemo, Memo, 5, "", "", "", "", StartsHidden | HiddenOnShow)
// clang-format on
