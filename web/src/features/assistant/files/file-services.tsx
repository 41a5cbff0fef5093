// The file services the files panel uses: the desktop host's by default; tests
// and other hosts hand in their own.

import { createContext, useContext, type ReactNode } from "react";
import { desktopFileServices, type HostFileServices } from "../../../host/host-services";

const FileServicesContext = createContext<HostFileServices>(desktopFileServices);

export function FileServicesProvider({ services, children }: { services: HostFileServices; children?: ReactNode }) {
  return <FileServicesContext.Provider value={services}>{children}</FileServicesContext.Provider>;
}

export const useFileServices = () => useContext(FileServicesContext);
