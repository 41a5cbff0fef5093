// Whether the message whose markdown is drawn still streams (its diagrams then show their source).

import { createContext, useContext } from "react";

const StreamingContext = createContext(false);

export const StreamingProvider = StreamingContext.Provider;
export const useStreaming = () => useContext(StreamingContext);
