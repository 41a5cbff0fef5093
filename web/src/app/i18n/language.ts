// The one language of the front end; the page declares it before anything renders.
export const LANGUAGE = "zh-CN";
