// Published SRP values, wrapped at 64 hex digits and joined here by the compiler.
#pragma once

namespace SrpVectors {

inline constexpr char kGroupPrime[] = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
                                      "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
                                      "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                                      "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
                                      "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
                                      "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
                                      "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
                                      "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
                                      "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
                                      "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
                                      "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
                                      "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF";

inline constexpr char kScramblerA[] = "27042f8575322fee79d27caaec003ab3dd7bf6b7c40c3438ebac8c75329d2fdc"
                                      "f8f344c33dce23fcb7d265b681600eeef19a83be4bed41e368f25a3913a71203"
                                      "c1744f66cd2a7b5e4c06a0c062c5fce4b07b1a73fc7adcf6233db976d1ce417f"
                                      "f4eb9153df873970326a9c18e36c2ae8490149d98422ce57a001853279761260"
                                      "316321f4b4e90d6fd9e4ff55b3cea2a55be9446f13736aad842e9af0763e83f4"
                                      "208320a326fb592eac84f3c65ac46573c41443f4c4673189e6b4afe8b84a4332"
                                      "7de73577145927bc2408390ab63724a17b150225cbb1620f5607c8676641ee49"
                                      "f6c06071a5a009be48b7449efabfdfa9b26edea8f731b579aa803d1333dd1472"
                                      "dd1ae59fea12d0a5200925be31979ac37911f67aed2f9ba4b1a326488e1a03b1"
                                      "e10f2287f06df83b04c955a4776dffb49dd4cc17f9a20f0f14ec22342c2d9779"
                                      "5a24e5e86810d21430713fd6c9612a59e864ba251fca59e36555c4abb28cf6b1"
                                      "049544dcea3cfe3d024ed57b81a3366e0e9daee4616e7b277412032ec6b50e57";

inline constexpr char kScramblerB[] = "b5619b2e02a66d7681acc7ab0d4baa69921d8b8e2e1b67828c5d88d403c93b17"
                                      "6879a0f9c93127109f2b72120231238a3b56adefb53e8e454679f5d3e4874926"
                                      "a7b1cd9515999f57867e265b30a918628bba40ccffc7ef29f71e92e60c1acb3f"
                                      "48e7240ad621add7fb8c80646309d2fc980976b2f41219d877d1264a13f52cb7"
                                      "233ab06e4c056bcd0af7a4a3f5e4e887e90da816c1e599fcc8b62d9ee2fd5f9c"
                                      "011f14119af03e1b39ffbfc5442614746f1b9a8f3650244ae7711b9e0b5adb49"
                                      "9711c81ad65d5e50f554e4add08e499f387f517d8269cc80302f935cb6c40297"
                                      "82bd65ef55b315fbec657288b2dab1699cf32ef8c09b822e650ffe9f7ecac5ee"
                                      "d47bc6e63a9f9f46bd9bb3eabc7c758ca944aedb7a5a4a204fc4f5a67093a7f4"
                                      "ea444417b85e71bf7363b98a982d4f5bb77e4a6ac66f15054663775bc567445b"
                                      "62685f1d4e9bf20ac14bf00453c5b666e88e1c72a6539bfda079e4de05b32462"
                                      "9b160935d15cdb18d1f8dfe55f2d84afaef0f761bec33eba2178b426a7bf2985";

inline constexpr char kSecretA[] = "c4808c3cee673f869923c08c3f42aa4b2a98197f2187ce9af9736a27c1689bf7"
                                   "f423cc5a20973ed1b4db7daead68a54467308dd80701adb31756f43286cb88b1"
                                   "d441115e4eddcaa1730ecb3164068db45d0960b81a652798cf018369c5a3f581"
                                   "036cee2b36b4e63839b4d9b313a21b54e658dbc2c7aa1b0bb0c73be9d9dcb713"
                                   "462e6630fc748e4d4899b4e1db4b579d1a24f9fd7ecdd43ded934a5bde8e90bc"
                                   "488a8f49d6b849f95cac284e17589285d6bbcd1c86d57ccfbbb991dc3cd2b66f"
                                   "56d197fdacb9cc2da9f79b582bf2e632266f73cfe2f6ae9373e1438a48aaf7fe"
                                   "c6be9bf4f87415c7a500ddf8181c075f2284ab2c2810b03eb211696d2d47584c"
                                   "6e9d2810ec17466ea5a2adfc99193746942b5abb48d3957de4ab3249d17af696"
                                   "b18b36d05f6051ba41dd732e23f05c378625459f0971cffe702badd6dd4d40e0"
                                   "6e012636fb29784f7541caaa6c8c09b9465f7d364850228661c1573c446ef5fb"
                                   "859f2ee8eb6cc3642de42b47d777b1148c4dede62819458df94a83e526c0cd9f";

inline constexpr char kSecretB[] = "cccd551910a5a4a05af370b8f7340bd4a4cbf2daed273fcfc3c4ec112f1424f0"
                                   "64635e9ad8337af7a7372212793c057f24570ea2c2e87f1b47a9153dfdeb4707"
                                   "72f2985dc3e7ffca700a3b826ad4fe559f3d3cbdd5e33d02a4008cd6cd1104df"
                                   "09236647c59ea3645beebaffefe34ea5915cdb974e905ac06e7daf4932327f1b"
                                   "d7c9d8e0778c971996497cecd8b17a4e49636024ef1b6c6ba293d06d5cb49684"
                                   "aa8a6c03a51d6e9eb6c612e886ad2b553e75918043150f73114f7e455f755956"
                                   "0f7b67f21340c5c3dff8b1af71fe3bfa73bd0a7443d197c19ab7927d25ad3605"
                                   "89da9ab2e20e7fc2278eda238323ac7f1d2bd7dc909c1f96560eff8214ae0026"
                                   "f67891fe97ccd49702263ee9ef93888c5797beab21bdeeba688668f1d6002809"
                                   "afbd726506e7aa527ad867235aaf34131b2ba2b09e12733ad3fcd00ea945c0ca"
                                   "546911d0bf23234852ae507800aa81e2722d0494ae5ac735e7ed5c0288fd7498"
                                   "35b9a58dd7c340a824191a9f177f12ef824102c3582b92bb608ab090ca34e246";

inline constexpr char kSecretS[] = "eaf55a5aab2cacc78e84aea5bf6e01c4d63fc3bc7fb19c3360144e79dcc0b2fb"
                                   "1f1b55203d430d396027e64cd5ad4561f7bc4c5395f43ce3863055c522ab252c"
                                   "c5ec488e0f2321dcb675d410d19c042a8a3dcb517609dc2ebb3db42a70a91849"
                                   "bd0cd7ca36a2aded7bf137643e0f02da31b9b32804bb41e5a877cd72a45a2211"
                                   "c90c71deea91d004baf7258e179afd9299d91279c7a268473cfb3255d4750be7"
                                   "ba1da07366c8329a15770345243132416c908a89739fd2d3e980ff0a697d628b"
                                   "49966a9683575aef37b5d3f33cc0258fb2c492123c0c01cd703680cbceff1f2c"
                                   "117711da53ce9322a74a1ab5355f51e358347adfed8c40d413059a07ba1a1f53"
                                   "c8f341560de8f94bff0cf027cc5a6ab556c9d3e60ac2efebc5716454ca80e9c5"
                                   "0d6ef2561ac23148179e37b7490baba57ff7bd65ddababaa335454a4eb4738c4"
                                   "2bf5166b7e99acdef377e584e00dcc01cd2e631b77fea29e48efb0f22409e35a"
                                   "b625f4b9bed94fe9af5d9fb4cd1e16a6c4c8f3edf54d1f2b24e4afcd40d69888";

inline constexpr char kThirdPartyPrivateA[] =
    "37981750af33fdf93fc6dce831fe794aba312572e7c3347252854e5ce7c7f403"
    "43f5ad82f9ad3585c8cb1184c54c562f8317fc2924c6c7ade72f1e8d964f606e"
    "040c8f9f0b12e3fe6b6828202a5e40ca0103e880531921e56de3acc410331b8e"
    "5ddcd0dbf249bfa104f6b797719613aa50eabcdb40fd5457f64861dd71890eba";

inline constexpr char kThirdPartyA[] = "f93b917abccc667f4fac29d1e4c111bcd37d2c37577e7f113ad85030ec6157c7"
                                       "0dfee728ac4aee9a7631d85a68aec3ef72864b6e8a134f5c5eef8940b93bb1db"
                                       "1ada9c1de770db282d644eeb3c551d35ce8de4d2cf98d0d799b6a7f1fe51568d"
                                       "11162ce0cded8246b630169dcfc2d5a43817d52f121b3d75ab1a43dc30b7cec0"
                                       "2e42e332d5fd781023d9c1fd44f3d1129d211550ce57c004aca95a367592705b"
                                       "517298f724e6314ffbac2425b2beb5095f23b75dd3dd232adda700080d7a22a8"
                                       "7383d3746d39f6427b7daf2a00683038ff7dc099081b2bf43eb5e2e30465487d"
                                       "afb3cc875fdd9b475d46a0ac1d07cf928fd11e06c5999596160168fc31228f7f"
                                       "3329d4b873acbf1540a16418a3ee5a0a5070a3db558f5cf8cf15388ff0a6e423"
                                       "4bf1de3e5bade8e4aa607d633a94a06bee4386c7444e06fd584282b9d576be31"
                                       "8f0f203057e80996f79a2bb0a63ad4786d5cc12b1321bd6644e001cee194171f"
                                       "5b04fcd65f3f280b6dadabae0401a9ae557ad27939730ce146319aa7f08d1e33";

inline constexpr char kThirdPartyB[] = "a0812a0ee3fa8484a73addeb6a9afa145cff1eca2a6b86537a5d15132d5811dd"
                                       "088d16e7d581b2798229350e6e473503cebddf19cabd3f14fb3450a6858bafc9"
                                       "72a29702d8772a22b000a160812a7fe29bcac2c36d43b91c118224626c2f0782"
                                       "d70f79c82ac5183e0d7d8c7b23ad0bda1f4fba941998bfc82e46415e49026bb3"
                                       "3f8271cb9a56e69f518e90bc2f4c42c7bb27720e25a14dcfbb5176effb3069a2"
                                       "bc627f18ec07a3e4118f61402dda56a6da3f331d8c2cf78513d767b2bf040809"
                                       "e5a334c7bb98cb720ef5654100cfa57d21155fc7630654964370fd512b30febc"
                                       "6c61bfa3415c72660c5dad3444881d272c3abd7ecec0e483493b1491391bef43"
                                       "48d1c27be700e443301fc856a9d1b6ca36fdc46eec9f3c51f0ea566f5a85c87d"
                                       "395d3d9fc2a594945a860841d5b328f1910058b2bb822ac976d961736fac42e8"
                                       "4b46074762de8b254f37260e3b1da88529dd1060ca52b2dc9de5d77372b1d74e"
                                       "a111de406aac964993133a6f172e8fae54eb885e6a3cd774f1ca6be98b6ddc35";

inline constexpr char kExampleVerifier[] = "199c800700842cd1f1c2871dabf64e54093804fe2c7ea500747537601858bc04"
                                           "a3c2b469ec8bf7269395416dfb5e5b696c00b7b0dcedfe3f53e92788e9af379f"
                                           "43e0c1cedd6322a93a4382b8eddff00a188738c52b047f13e2b6a3c12cb066e6"
                                           "537dda3c830fde7a0ad41d6ab1cf1e18d88f2d0eb61ba11f23f61d22d757309d"
                                           "0d7a7451c58d66cbb9b2abb4b7bac15189531ddd7a1f572ffd8da74f4ef1434b"
                                           "2ddabb178eb57205905e544c64fe90cac372cc0defcd21895a3ff556758118eb"
                                           "5dc4f0f675c25c56c34121266ee7da7cc66cd40af69aa3be53418f341090653a"
                                           "a9079c692080f81a9e96f2fbc7c67857e5d9d225f039836f6348f181fad80954"
                                           "4abcf046eeac0213a76d9e54e882b466d929b8ea68480dd595e99864d31fc7b8"
                                           "6fd3dfebda9394ef2ab0421fba0ba301d3dc692ba3994c916b50a18f05ec8349"
                                           "2dcef187a4ea4ae01addd842d7ddc02d916b451289b5d44d0be966cab3d18bb8"
                                           "b3e705685419f9f33d411e9a9d45c20f4993cc6db1dfdb04b75e42b591b81da1";

inline constexpr char kExampleB[] = "842a8e0a12395eec9efff14dac99bb75f3abc5705f18afa818a85b35edf8349d"
                                    "ed9e598ce14a95cdbc370889b61e9db06a0cf8b449824121d8e37cd2010748b5"
                                    "3e7189b558b5333682059411731e5be2a633615e2b3249c6e0100055accc56a5"
                                    "085c5051884b75dea109b2ace1db3243bbb9dfe8fcf1fba39177e075cad3f059"
                                    "39e70466ff19821b707e840891d3354c4ceeaecbfd522d112671154d1ea9f832"
                                    "fa7d0d24e301deff6d9e6c3d98a77f6889085346de29cf6685660c63c034c446"
                                    "e415abef23c0bc54f2b8e1d4411d1dcc139a9e65cdf142cfb6444c0e5faa315c"
                                    "3cd4c28dc33e42071c29b33b3cce1fa77d7b5833d471d68cbc041972b39484a1"
                                    "567b4175c6cfd0aa63d2006be646d1752a83840292eb747e5d26614b715a635a"
                                    "925e1d27a58b828923c65b486c42e602ff898c41e2eab87615f4f8d894c772b7"
                                    "56f116fbe0327990f3a3ae0b8045e9f3f716cfe1dee8765dd49fda08ca2eddb7"
                                    "7327cc0f2f184cf4903cd3af3e5825baafb9a2dbde1424e7990bf0f7bb9f4fef";

inline constexpr char kExampleS[] = "87f5033897316fd93041cb5fb50cf79ab4bbb67de0e0027217ba0929d2d12e78"
                                    "c7bbae852e711d1cbc52fcf20f4e8c8ffe1908069fe7d5f10bb2cbc0a3315ab3"
                                    "1622e2389910fab58485b0f208a75db37a7923b667699ded769a3b1edbb98519"
                                    "8924135b78770fe81d16f29f9afc2baf3451b76155e27f6087dd1abe3a0e9838"
                                    "0dd619700c0d61bc82e1eed68d1d9a01eb23b832762c0e8d7ceef263f20e8ff2"
                                    "478ba47bb0419f4837eaa8915f8f2a646b46785993bd80b5fc14d0b684c35f52"
                                    "583107ccd1088fc41f679bb78c08a2c253e32295ddf8e6ecded27ceb864e56e2"
                                    "b72c201916e59f26c1b523b6ecc3d851796b297fda4fd460cc4a839814c413cf"
                                    "15ba58a37d8d1126813887220266c89f146e019eea178c6a699efc722e2d9bdf"
                                    "cb74affc5402356b4770a94ef8a3deefdcd14163b6f88cb6e3aa639f507a9e9e"
                                    "58dcc6701ab5517370658125d2f459caa854c454e43d80df96188ae1ef273912"
                                    "aa6822d85dfbf6b5d9400f1a2330798c2371c2521e2fccfaa37986bde735def5";

} // namespace SrpVectors
