// Texts that several catalogue, promotion and import pages show alike.

export const SIGN_IN_FIRST = "请先登录以使用此功能";
export const SAVE_FAILED = "保存失败";
export const DELETE_FAILED = "删除失败";
